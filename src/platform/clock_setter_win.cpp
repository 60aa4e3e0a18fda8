#include "platform/clock_setter.h"

#include "core/clock.h"
#include "core/elevated_clock.h"
#include "platform/clock_service_win.h"
#include "platform/elevated_clock_setting.h"
#include "platform/elevation_win.h"
#include "platform/time_service.h"

#include <QTimer>
#include <QWinEventNotifier>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string_view>
#include <vector>

namespace platform {

namespace {

QString systemText(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString result = length > 0 ? boundedReason(QString::fromWCharArray(text, static_cast<int>(length)))
                                : QStringLiteral("Fehler %1").arg(error);
    if (text)
        LocalFree(text);
    return result;
}

ClockResult refusedFor(DWORD error)
{
    if (error == ERROR_PRIVILEGE_NOT_HELD || error == ERROR_NOT_ALL_ASSIGNED || error == ERROR_ACCESS_DENIED)
        return ClockResult::refused(kReasonNoPermission);
    if (error == ERROR_INVALID_PARAMETER)
        return ClockResult::refused(kReasonInvalidTime);
    return ClockResult::refused(systemText(error));
}

// The privilege not held by this process's token: a standard user's, or an
// administrator's filtered one under UAC. An elevated copy may still have it.
bool lacksPrivilege(DWORD error)
{
    return error == ERROR_NOT_ALL_ASSIGNED || error == ERROR_PRIVILEGE_NOT_HELD;
}

const QString kReasonPromptDeclined = QStringLiteral("Die Rückfrage der Benutzerkontensteuerung wurde abgelehnt");

// What the elevated copy's end says, for the window.
ClockResult resultOf(const core::ElevatedExit& exit)
{
    switch (exit.outcome) {
    case core::ElevatedOutcome::Set:
        return ClockResult::success();
    case core::ElevatedOutcome::SystemError:
        return refusedFor(exit.systemError);
    case core::ElevatedOutcome::OutOfReach:
        return ClockResult::refused(kReasonOutOfReach, ClockResult::Refusal::InvalidTime);
    case core::ElevatedOutcome::Malformed:
        return ClockResult::refused(kReasonInvalidTime);
    case core::ElevatedOutcome::Unknown:
        break;
    }
    return ClockResult::refused(QStringLiteral("Das Stellen der Uhr endete unerwartet (Code 0x%1)")
                                    .arg(exit.systemError, 8, 16, QLatin1Char('0')),
                                ClockResult::Refusal::Other);
}

// What the clock service's reply says, for the window.
ClockResult resultOf(const ServiceReply& reply)
{
    if (const std::optional<ClockResult> result = clockServiceResult(reply.reach, reply.answer))
        return *result;
    return refusedFor(reply.answer.systemError);
}

// Whether the service could not serve this user at all, so the setting goes
// the other ways: not set up, stopped, no answer, or the user not admitted.
bool serviceUnavailable(const ServiceReply& reply)
{
    return reply.reach != core::ServiceReach::Answered || reply.answer.status == core::ServiceStatus::NotAllowed;
}

// The instant of a target as a request to the service: the counter and the
// monotonic clock read back to back, so the service adds what passes after.
core::ServiceRequest serviceRequest(core::ServiceRequestKind kind, const ClockTarget& target)
{
    const std::int64_t counter = performanceCounter();
    const std::int64_t steady = steadyNowNs();
    return {kind, target.utcNsAt(steady), counter};
}

constexpr DWORD kServiceTimeoutMs = 5000;
// At the program's end the event loop is gone: the last word to the service waits no longer.
constexpr DWORD kServiceFarewellMs = 1000;

// One request to the clock service, on a thread of its own, answered through
// the event loop; dropped before the answer, nothing is called.
class PendingServiceCall {
public:
    PendingServiceCall(const core::ServiceRequest& request, std::function<void(const ServiceReply&)> then)
        : call_(request, kServiceTimeoutMs)
        , then_(std::move(then))
        , notifier_(new QWinEventNotifier(call_.readyEvent()))
    {
        QObject::connect(notifier_, &QWinEventNotifier::activated, notifier_, [this] {
            notifier_->setEnabled(false);
            // `then` may drop this call.
            const auto then = std::move(then_);
            then(call_.reply());
        });
    }
    ~PendingServiceCall()
    {
        // Not deleted inside its own signal; the call's thread finishes on its own.
        notifier_->setEnabled(false);
        notifier_->deleteLater();
    }
    PendingServiceCall(const PendingServiceCall&) = delete;
    PendingServiceCall& operator=(const PendingServiceCall&) = delete;

private:
    ClockServiceCall call_;
    std::function<void(const ServiceReply&)> then_;
    QWinEventNotifier* notifier_;
};

// Asks the clock service first (set up by the installer, it serves the group
// "sattakt" and the administrators without a prompt). Where it cannot serve,
// sets the clock itself when its token holds the privilege (started "as
// administrator"); otherwise, for a click, starts its own elevated copy,
// whose UAC prompt the user answers, and waits for it through the event loop.
class WindowsClockSetter : public ClockSetter {
public:
    WindowsClockSetter()
    {
        renewal_.setInterval(static_cast<int>(core::kTimeSyncRenewNs / 1'000'000));
        QObject::connect(&renewal_, &QTimer::timeout, &renewal_, [this] { renewPause(); });
    }

    ~WindowsClockSetter() override
    {
        // A pause held or on its way ends here, synchronously: the event loop ends with the program.
        const bool paused = timeServicePaused_ || renewalCall_;
        pending_.reset();
        renewalCall_.reset();
        endWaiting();
        if (paused)
            askClockService({core::ServiceRequestKind::ResumeTimeSync, 0, 0}, kServiceFarewellMs, kClockServiceName);
    }

    void setUtcThen(ClockTarget target, std::function<void(ClockResult)> done) override
    {
        if (pending_ || launch_ || copy_) {
            done(ClockResult::refused(QStringLiteral("Die PC-Uhr wird gerade gestellt"), ClockResult::Refusal::Other));
            return;
        }
        // Beyond a day neither the service nor the elevated copy sets the
        // clock: only this process when it holds the right itself.
        if (core::beyondElevatedReach(target.utcMsAt(steadyNowNs()), pcUtcMs())) {
            const DWORD error = writeSystemTime([&target] { return target.utcMsAt(steadyNowNs()); });
            done(error == ERROR_SUCCESS  ? ClockResult::success()
                 : lacksPrivilege(error) ? ClockResult::refused(kReasonOutOfReach, ClockResult::Refusal::InvalidTime)
                                         : refusedFor(error));
            return;
        }
        ask(core::ServiceRequestKind::Setting, target,
            [this, target, done = std::move(done)](const ServiceReply& reply) mutable {
                if (!serviceUnavailable(reply)) {
                    done(resultOf(reply));
                    return;
                }
                const DWORD error = writeSystemTime([&target] { return target.utcMsAt(steadyNowNs()); });
                if (error == ERROR_SUCCESS) {
                    done(ClockResult::success());
                    return;
                }
                if (!lacksPrivilege(error)) {
                    done(refusedFor(error));
                    return;
                }
                elevate(target, std::move(done), resultOf(reply).why);
            });
    }

    // A correction nobody clicked for: through the service, or by this
    // process when it holds the right; otherwise refused with what keeps the
    // service from serving, rather than putting a UAC prompt in front of the
    // user every few minutes.
    void setUtcQuietlyThen(ClockTarget target, std::function<void(ClockResult)> done) override
    {
        if (pending_ || launch_ || copy_) {
            done(ClockResult::refused(QStringLiteral("Die PC-Uhr wird gerade gestellt"), ClockResult::Refusal::Other));
            return;
        }
        ask(core::ServiceRequestKind::Correction, target, [target, done = std::move(done)](const ServiceReply& reply) {
            if (!serviceUnavailable(reply)) {
                done(resultOf(reply));
                return;
            }
            const DWORD error = writeSystemTime([&target] { return target.utcMsAt(steadyNowNs()); });
            done(error == ERROR_SUCCESS  ? ClockResult::success()
                 : lacksPrivilege(error) ? resultOf(reply)
                                         : refusedFor(error));
        });
    }

    bool canPauseTimeServiceWhileKeeping() const override
    {
        return servedLast_ && !timeServicePaused_ && timeServiceWarning().has_value();
    }

    void pauseTimeServiceWhileKeeping(std::function<void(ClockResult)> done) override
    {
        resumeWanted_ = false;
        renewalCall_ =
            std::make_unique<PendingServiceCall>(core::ServiceRequest{core::ServiceRequestKind::PauseTimeSync, 0, 0},
                                                 [this, done = std::move(done)](const ServiceReply& reply) {
                                                     const ClockResult result = resultOf(reply);
                                                     timeServicePaused_ = result.ok;
                                                     finishRenewal();
                                                     if (timeServicePaused_)
                                                         renewal_.start();
                                                     done(result);
                                                 });
    }

    void resumeTimeService() override
    {
        renewal_.stop();
        // A pause or renewal on its way: the resume follows it, so the service gets them in order.
        if (renewalCall_)
            resumeWanted_ = true;
        else if (timeServicePaused_)
            sendResume();
    }

private:
    void ask(core::ServiceRequestKind kind, const ClockTarget& target, std::function<void(const ServiceReply&)> then)
    {
        pending_ = std::make_unique<PendingServiceCall>(serviceRequest(kind, target),
                                                        [this, then = std::move(then)](const ServiceReply& reply) {
                                                            // Gone before `then`, which may start the next wait.
                                                            const auto keep = std::move(pending_);
                                                            servedLast_ = !serviceUnavailable(reply);
                                                            then(reply);
                                                        });
    }

    // While keeping, the service holds the time service off for a while at a
    // time; renewed, it holds on, and if sattakt ends without a word it runs out.
    void renewPause()
    {
        if (!timeServicePaused_ || renewalCall_)
            return;
        renewalCall_ =
            std::make_unique<PendingServiceCall>(core::ServiceRequest{core::ServiceRequestKind::PauseTimeSync, 0, 0},
                                                 [this](const ServiceReply&) { finishRenewal(); });
    }

    void sendResume()
    {
        timeServicePaused_ = false;
        renewalCall_ =
            std::make_unique<PendingServiceCall>(core::ServiceRequest{core::ServiceRequestKind::ResumeTimeSync, 0, 0},
                                                 [this](const ServiceReply&) { finishRenewal(); });
    }

    void finishRenewal()
    {
        renewalCall_.reset();
        if (!resumeWanted_)
            return;
        resumeWanted_ = false;
        if (timeServicePaused_)
            sendResume();
    }

    // Two waits through the event loop, the window never blocked: for the
    // prompt's answer (the copy started or not), then for the copy's end. A
    // declined prompt says what keeps the service from serving (`why`).
    void elevate(const ClockTarget& target, std::function<void(ClockResult)> done, ClockResult::Refusal why)
    {
        // The counter and the monotonic clock read back to back: the instant
        // handed over holds at that counter reading, however long the prompt waits.
        const std::int64_t counter = performanceCounter();
        const std::int64_t steady = steadyNowNs();
        launch_ = std::make_unique<ElevatedLaunch>(elevatedLauncher(GetActiveWindow()), ownProgramPath(),
                                                   core::ElevatedRequest{target.utcNsAt(steady), counter});
        waitFor(launch_->readyEvent(), [this, why, done = std::move(done)]() mutable {
            const ElevatedStart start = launch_->take();
            launch_.reset();
            if (!start.process) {
                done(start.error == ERROR_CANCELLED ? ClockResult::refused(kReasonPromptDeclined, why)
                                                    : refusedFor(start.error));
                return;
            }
            copy_ = start.process;
            waitFor(copy_, [this, done = std::move(done)] {
                const core::ElevatedExit exit = elevatedExitOf(copy_);
                CloseHandle(copy_);
                copy_ = nullptr;
                done(resultOf(exit));
            });
        });
    }

    void waitFor(HANDLE handle, std::function<void()> then)
    {
        dropNotifier();
        notifier_ = std::make_unique<QWinEventNotifier>(handle);
        QObject::connect(notifier_.get(), &QWinEventNotifier::activated, notifier_.get(),
                         [this, then = std::move(then)] {
                             // Once only; the next wait, if any, gets a notifier of its own.
                             dropNotifier();
                             then();
                         });
    }

    void dropNotifier()
    {
        if (!notifier_)
            return;
        notifier_->setEnabled(false);
        // Not deleted inside its own signal.
        notifier_.release()->deleteLater();
    }

    void endWaiting()
    {
        dropNotifier();
        // A launch still at its prompt finishes on its own thread and closes its copy's handle.
        launch_.reset();
        if (copy_)
            CloseHandle(copy_);
        copy_ = nullptr;
    }

    std::unique_ptr<PendingServiceCall> pending_;
    std::unique_ptr<PendingServiceCall> renewalCall_;
    QTimer renewal_;
    bool servedLast_ = false;
    bool timeServicePaused_ = false;
    bool resumeWanted_ = false;
    std::unique_ptr<ElevatedLaunch> launch_;
    HANDLE copy_ = nullptr;
    std::unique_ptr<QWinEventNotifier> notifier_;
};

} // namespace

std::unique_ptr<ClockSetter> makeSystemClockSetter()
{
    return std::make_unique<WindowsClockSetter>();
}

std::optional<int> elevatedClockSetting(int argc, char** argv)
{
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (!isElevatedSettingCommandLine(arguments))
        return std::nullopt;
    ElevatedSide side;
    side.counter = performanceCounter;
    side.counterFrequency = performanceFrequency;
    side.pcUtcMs = pcUtcMs;
    side.setClock = writeSystemTime;
    return static_cast<int>(runElevatedSetting(arguments, side));
}

} // namespace platform
