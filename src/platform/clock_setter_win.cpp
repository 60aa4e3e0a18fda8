#include "platform/clock_setter.h"

#include "core/clock.h"
#include "core/elevated_clock.h"
#include "platform/elevated_clock_setting.h"
#include "platform/elevation_win.h"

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
const QString kReasonOutOfReach =
    QStringLiteral("Mehr als einen Tag Abstand: dafür sattakt mit „Als Administrator ausführen“ starten");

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

// Sets the clock itself when its token holds the privilege (started "as
// administrator"); otherwise starts its own elevated copy, whose UAC prompt
// the user answers, and waits for it through the event loop.
class WindowsClockSetter : public ClockSetter {
public:
    ~WindowsClockSetter() override
    {
        notifier_.reset();
        endWaiting();
    }

    void setUtcThen(ClockTarget target, std::function<void(ClockResult)> done) override
    {
        const DWORD error = writeSystemTime([&target] { return target.utcMsAt(steadyNowNs()); });
        if (error == ERROR_SUCCESS) {
            done(ClockResult::success());
            return;
        }
        if (!lacksPrivilege(error) || launch_ || copy_) {
            done(refusedFor(error));
            return;
        }
        elevate(target, std::move(done));
    }

    // A correction nobody clicked for: without the right it is refused rather
    // than putting a UAC prompt in front of the user every few minutes.
    void setUtcQuietlyThen(ClockTarget target, std::function<void(ClockResult)> done) override
    {
        const DWORD error = writeSystemTime([&target] { return target.utcMsAt(steadyNowNs()); });
        done(error == ERROR_SUCCESS ? ClockResult::success() : refusedFor(error));
    }

private:
    // Two waits through the event loop, the window never blocked: for the
    // prompt's answer (the copy started or not), then for the copy's end.
    void elevate(const ClockTarget& target, std::function<void(ClockResult)> done)
    {
        // The counter and the monotonic clock read back to back: the instant
        // handed over holds at that counter reading, however long the prompt waits.
        const std::int64_t counter = performanceCounter();
        const std::int64_t steady = steadyNowNs();
        launch_ = std::make_unique<ElevatedLaunch>(elevatedLauncher(GetActiveWindow()), ownProgramPath(),
                                                   core::ElevatedRequest{target.utcNsAt(steady), counter});
        waitFor(launch_->readyEvent(), [this, done = std::move(done)]() mutable {
            const ElevatedStart start = launch_->take();
            launch_.reset();
            if (!start.process) {
                done(start.error == ERROR_CANCELLED
                         ? ClockResult::refused(kReasonPromptDeclined, ClockResult::Refusal::NoPermission)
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
