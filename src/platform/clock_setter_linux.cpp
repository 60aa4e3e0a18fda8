#include "platform/clock_setter_linux.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QFile>
#include <QStringList>
#include <QTimer>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.timedate1");
const QString kPath = QStringLiteral("/org/freedesktop/timedate1");
const QString kInterface = QStringLiteral("org.freedesktop.timedate1");
const QString kAutomaticSyncError = QStringLiteral("org.freedesktop.timedate1.AutomaticTimeSyncEnabled");

std::int64_t readClock(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * core::kNsPerSecond + ts.tv_nsec;
}

int setRealtimeClock(std::int64_t utcNs)
{
    const auto [seconds, ns] = core::splitSeconds(utcNs);
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>(ns);
    return clock_settime(CLOCK_REALTIME, &ts) == 0 ? 0 : errno;
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

ClockResult refusalForErrno(int error)
{
    if (error == EPERM || error == EACCES)
        return ClockResult::refused(kReasonNoPermission, ClockResult::Refusal::NoPermission);
    if (error == EINVAL)
        return ClockResult::refused(kReasonInvalidTime, ClockResult::Refusal::InvalidTime);
    return ClockResult::refused(errorText(error), ClockResult::Refusal::Other);
}

long localOffsetAt(std::int64_t utcSeconds)
{
    const time_t t = static_cast<time_t>(utcSeconds);
    tm local{};
    return localtime_r(&t, &local) ? local.tm_gmtoff : 0;
}

// A connection of its own for each attempt: a bus that was down at the last
// attempt may be up now. The address is read per attempt because libdbus reads
// DBUS_SYSTEM_BUS_ADDRESS only once per process.
QDBusConnection connectToSystemBus(const QString& address)
{
    static std::atomic<int> attempts{0};
    const QString name = QStringLiteral("sattakt-clock-%1").arg(++attempts);
    return address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, name)
                             : QDBusConnection::connectToBus(address, name);
}

QDBusMessage timedateCall(const QString& method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    // The desktop asks for the password rather than the call being refused.
    call.setInteractiveAuthorizationAllowed(true);
    return call;
}

QDBusMessage setTimeCall(std::int64_t deltaUs, bool interactive)
{
    // SetTime(usec_utc, relative, interactive): timedated adds the delta to its own
    // clock when it runs the call, after the desktop has asked for the password.
    QDBusMessage call = timedateCall(QStringLiteral("SetTime"));
    call << qlonglong(deltaUs) << true << interactive;
    call.setInteractiveAuthorizationAllowed(interactive);
    return call;
}

QDBusMessage setNtpCall(bool on)
{
    // SetNTP(use_ntp, interactive)
    QDBusMessage call = timedateCall(QStringLiteral("SetNTP"));
    call << on << true;
    return call;
}

// A call that came back: its answer, and whether our own time-out had run out.
struct Answer {
    QDBusMessage reply;
    bool timedOut = false;
};

ClockResult refusalOf(const Answer& answer)
{
    const QDBusMessage& reply = answer.reply;
    if (reply.type() != QDBusMessage::ErrorMessage)
        return ClockResult::refused(kReasonServiceUnreachable, ClockResult::Refusal::ServiceUnreachable);
    // Once sent, nothing but the service or the bus going away ends a call
    // without an answer before our own time-out.
    static const QStringList gone = {
        QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
        QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
    };
    if (!answer.timedOut && gone.contains(reply.errorName()))
        return ClockResult::refused(kReasonServiceLost, ClockResult::Refusal::ServiceLost);
    return refusalForBusError(reply.errorName(), reply.errorMessage());
}

// SetTime and SetNTP return nothing; any other answer is not the service we asked.
ClockResult resultOf(const Answer& answer)
{
    if (answer.reply.type() != QDBusMessage::ReplyMessage)
        return refusalOf(answer);
    if (!answer.reply.signature().isEmpty())
        return ClockResult::refused(kReasonUnexpectedAnswer, ClockResult::Refusal::Other);
    return ClockResult::success();
}

// Rounded to the nearest microsecond.
std::int64_t microseconds(std::int64_t ns)
{
    return (ns >= 0 ? ns + 500 : ns - 500) / 1000;
}

QString syncStayedOffNote(const ClockResult& why)
{
    return QStringLiteral("Die automatische Zeitsynchronisation ist ausgeschaltet geblieben (%1). "
                          "Einschalten mit: timedatectl set-ntp true")
        .arg(why.reason);
}

class LinuxClockSetter : public ClockSetter {
public:
    explicit LinuxClockSetter(LinuxClockOptions options)
        : options_(std::move(options))
    {
        if (!options_.holdsCapability)
            options_.holdsCapability = holdsClockCapability;
        if (!options_.monotonicNs)
            options_.monotonicNs = steadyNowNs;
        if (!options_.realtimeNs)
            options_.realtimeNs = [] { return readClock(CLOCK_REALTIME); };
        if (!options_.setSystemClock)
            options_.setSystemClock = setRealtimeClock;
    }

    ~LinuxClockSetter() override
    {
        // Calls still waiting for a password are dropped with their connection.
        if (!connection_.isEmpty())
            QDBusConnection::disconnectFromBus(connection_);
    }

    LinuxClockSetter(const LinuxClockSetter&) = delete;
    LinuxClockSetter& operator=(const LinuxClockSetter&) = delete;

    void setUtcThen(ClockTarget target, std::function<void(ClockResult)> done) override
    {
        quiet_ = false;
        start(target, false, std::move(done));
    }

    void setUtcQuietlyThen(ClockTarget target, std::function<void(ClockResult)> done) override
    {
        if (busy_) {
            done(ClockResult::refused(kReasonSettingPending, ClockResult::Refusal::Other));
            return;
        }
        quiet_ = true;
        start(target, false, std::move(done));
    }

    // Only timedated refuses while synchronisation is on; clock_settime does not.
    bool canPauseAutomaticSync() const override { return !options_.holdsCapability(); }

    void setUtcPausingSyncThen(ClockTarget target, std::function<void(ClockResult)> done) override
    {
        quiet_ = false;
        start(target, true, std::move(done));
    }

    QString resumePausedSync() override
    {
        if (!syncOff_)
            return {};
        // The setting under way answers no more: the program is ending.
        abandoned_ = true;
        if (!connection_.isEmpty()) {
            QDBusConnection::disconnectFromBus(connection_);
            connection_.clear();
        }
        // A connection of its own, greeted first, bounded as a whole: a bus
        // that is gone or silent must not hold the program's end.
        QEventLoop loop;
        QTimer::singleShot(kResumeSyncTimeoutMs, &loop, &QEventLoop::quit);
        std::optional<ClockResult> result;
        QString name;
        const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
        const auto send = [&] {
            QDBusConnection bus = connectToSystemBus(address);
            name = bus.name();
            if (!bus.isConnected()) {
                result = ClockResult::refused(kReasonServiceUnreachable, ClockResult::Refusal::ServiceUnreachable);
                loop.quit();
                return;
            }
            auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(setNtpCall(true), kResumeSyncTimeoutMs), &loop);
            QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &loop, [&](QDBusPendingCallWatcher* pending) {
                result = resultOf(Answer{pending->reply(), false});
                loop.quit();
            });
        };
        if (const std::optional<BusSocket> socket = busSocket(address)) {
            greetBus(
                *socket, std::min(options_.greetingTimeoutMs, kResumeSyncTimeoutMs),
                [&](bool alive) {
                    if (alive) {
                        send();
                        return;
                    }
                    result = ClockResult::refused(kReasonServiceUnreachable, ClockResult::Refusal::ServiceUnreachable);
                    loop.quit();
                },
                &loop);
        } else {
            send();
        }
        if (!result)
            loop.exec();
        if (!name.isEmpty())
            QDBusConnection::disconnectFromBus(name);
        if (!result)
            result = ClockResult::refused(kReasonServiceUnreachable, ClockResult::Refusal::ServiceUnreachable);
        if (!result->ok)
            return syncStayedOffNote(*result);
        syncOff_ = false;
        return {};
    }

private:
    using Done = std::function<void(ClockResult)>;

    void start(ClockTarget target, bool pauseSync, Done done)
    {
        if (busy_) {
            // The first one may still be waiting for the password; a second
            // request beside it would open a second dialog.
            done(ClockResult::refused(kReasonSettingPending, ClockResult::Refusal::Other));
            return;
        }
        if (options_.holdsCapability()) {
            done(setWithCapability(target));
            return;
        }
        busy_ = true;
        done_ = std::move(done);
        target_ = target;
        pauseSync_ = pauseSync;
        const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
        const std::optional<BusSocket> socket = busSocket(address);
        if (!socket) {
            // A transport this program cannot greet on its own: QtDBus alone.
            sendOn(address);
            return;
        }
        greetBus(
            *socket, options_.greetingTimeoutMs,
            [this, address](bool alive) {
                if (abandoned_)
                    return;
                if (alive)
                    sendOn(address);
                else
                    finish(ClockResult::refused(kReasonServiceUnreachable, ClockResult::Refusal::ServiceUnreachable));
            },
            &context_);
    }

    ClockResult setWithCapability(ClockTarget target) const
    {
        const std::int64_t utcNs = target.utcNsAt(options_.monotonicNs());
        if (const int error = options_.setSystemClock(utcNs); error != 0)
            return refusalForErrno(error);
        // As timedated does: the hardware clock too, so the time survives a
        // reboot without a network.
        return ClockResult::success(setHardwareClock(utcNs, options_.hardwareClock));
    }

    void sendOn(const QString& address)
    {
        QDBusConnection bus = connectToSystemBus(address);
        if (!bus.isConnected()) {
            QDBusConnection::disconnectFromBus(bus.name());
            finish(ClockResult::refused(kReasonServiceUnreachable, ClockResult::Refusal::ServiceUnreachable));
            return;
        }
        connection_ = bus.name();
        if (!pauseSync_) {
            setTime(0);
            return;
        }
        // From here on synchronisation may be off, until it is on again: every
        // way out switches it back (resumePausedSync).
        syncOff_ = true;
        call(setNtpCall(false), [this](const Answer& answer) {
            const ClockResult off = resultOf(answer);
            if (!off.ok) {
                // Refused: it stayed on.
                syncOff_ = false;
                finish(off);
            } else {
                setTime(0);
            }
        });
    }

    void setTime(int attempt)
    {
        // Both clocks read as late as possible, right before the call leaves.
        const std::int64_t deltaUs = microseconds(target_.utcNsAt(options_.monotonicNs()) - options_.realtimeNs());
        call(setTimeCall(deltaUs, !quiet_), [this, attempt](const Answer& answer) {
            ClockResult result = resultOf(answer);
            // Right after SetNTP(false) timedated still refuses while the time
            // service stops: once it has, SetTime goes through.
            if (pauseSync_ && answer.reply.errorName() == kAutomaticSyncError && attempt < kSyncOffRetries) {
                QTimer::singleShot(kSyncOffRetryMs, &context_, [this, attempt] {
                    if (!abandoned_)
                        setTime(attempt + 1);
                });
                return;
            }
            if (!pauseSync_) {
                finish(result);
                return;
            }
            // Back to the time servers, whether the setting worked or not; a
            // lost timedated is started again by the bus.
            call(setNtpCall(true), [this, result](const Answer& on) mutable {
                const ClockResult back = resultOf(on);
                if (back.ok)
                    syncOff_ = false;
                else
                    result.note = syncStayedOffNote(back);
                finish(result);
            });
        });
    }

    void call(const QDBusMessage& message, std::function<void(const Answer&)> then)
    {
        QDBusConnection bus(connection_);
        const std::int64_t sentNs = steadyNowNs();
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, options_.callTimeoutMs), &context_);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [this, sentNs, then = std::move(then)](QDBusPendingCallWatcher* pending) {
                             pending->deleteLater();
                             if (abandoned_)
                                 return;
                             // Qt's coarse timers, which run libdbus' time-out, may fire 5 % early.
                             const std::int64_t tookMs = (steadyNowNs() - sentNs) / 1'000'000;
                             const bool timedOut = options_.callTimeoutMs != kNoCallTimeout
                                                   && tookMs * 10 >= std::int64_t{options_.callTimeoutMs} * 9;
                             then(Answer{pending->reply(), timedOut});
                         });
    }

    void finish(ClockResult result)
    {
        if (!connection_.isEmpty()) {
            QDBusConnection::disconnectFromBus(connection_);
            connection_.clear();
        }
        busy_ = false;
        const Done done = std::move(done_);
        done_ = nullptr;
        done(std::move(result));
    }

    LinuxClockOptions options_;
    // Owns what waits for the bus; gone with the setter, so no answer outlives it.
    QObject context_;
    bool busy_ = false;
    // The setting under way.
    Done done_;
    ClockTarget target_;
    // Without the password dialog: what polkit does not allow outright is refused.
    bool quiet_ = false;
    bool pauseSync_ = false;
    // SetNTP(false) was sent and no SetNTP(true) has come back since.
    bool syncOff_ = false;
    // The program is ending: nothing under way answers any more.
    bool abandoned_ = false;
    QString connection_;
};

} // namespace

bool rtcKeepsLocalTime(const QByteArray& adjtime)
{
    // Drift factor, offset and time; last adjustment; "UTC" or "LOCAL".
    const QList<QByteArray> lines = adjtime.split('\n');
    return lines.size() >= 3 && lines.at(2).trimmed() == "LOCAL";
}

rtc_time rtcTimeFor(std::int64_t utcSeconds, long offsetSeconds)
{
    const time_t shifted = static_cast<time_t>(utcSeconds + offsetSeconds);
    tm broken{};
    gmtime_r(&shifted, &broken);
    rtc_time rtc{};
    rtc.tm_sec = broken.tm_sec;
    rtc.tm_min = broken.tm_min;
    rtc.tm_hour = broken.tm_hour;
    rtc.tm_mday = broken.tm_mday;
    rtc.tm_mon = broken.tm_mon;
    rtc.tm_year = broken.tm_year;
    rtc.tm_wday = broken.tm_wday;
    rtc.tm_yday = broken.tm_yday;
    return rtc;
}

QString setHardwareClock(std::int64_t utcNs, const HardwareClock& rtc)
{
    QFile adjtime(rtc.adjtime);
    const bool local = adjtime.open(QIODevice::ReadOnly) && rtcKeepsLocalTime(adjtime.read(4096));
    // The whole second, as timedated writes it.
    const std::int64_t seconds = core::splitSeconds(utcNs).seconds;
    const rtc_time time = rtcTimeFor(seconds, local ? localOffsetAt(seconds) : 0);
    const auto note = [](const QString& device, int error) {
        return QStringLiteral("Die Hardware-Uhr (%1) wurde nicht gestellt: %2. "
                              "Nach einem Neustart kann die PC-Uhr wieder falsch gehen.")
            .arg(device, errorText(error));
    };
    for (const QString& device : rtc.devices) {
        const int fd = ::open(QFile::encodeName(device).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT)
                continue;
            return note(device, errno);
        }
        const int result = ::ioctl(fd, RTC_SET_TIME, &time);
        const int error = errno;
        ::close(fd);
        return result == 0 ? QString() : note(device, error);
    }
    // No hardware clock at all (a virtual machine, a board without one):
    // nothing to keep, and nothing the user could do.
    return {};
}

bool holdsClockCapability()
{
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[CAP_SYS_TIME / 32].effective & (1u << (CAP_SYS_TIME % 32))) != 0;
}

std::unique_ptr<ClockSetter> makeLinuxClockSetter(LinuxClockOptions options)
{
    return std::make_unique<LinuxClockSetter>(std::move(options));
}

std::unique_ptr<ClockSetter> makeSystemClockSetter()
{
    return makeLinuxClockSetter();
}

ClockResult refusalForBusError(const QString& name, const QString& message)
{
    static const QStringList noPermission = {
        QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
        QStringLiteral("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"),
        QStringLiteral("org.freedesktop.PolicyKit1.Error.NotAuthorized"),
        QStringLiteral("org.freedesktop.PolicyKit1.Error.Cancelled"),
        QStringLiteral("System.Error.EPERM"),
        QStringLiteral("System.Error.EACCES"),
    };
    static const QStringList unreachable = {
        QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
        QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
        QStringLiteral("org.freedesktop.DBus.Error.NoServer"),
        QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
        QStringLiteral("org.freedesktop.DBus.Error.Timeout"),
        QStringLiteral("org.freedesktop.DBus.Error.TimedOut"),
        QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
        QStringLiteral("org.freedesktop.DBus.Error.NoNetwork"),
    };
    using Refusal = ClockResult::Refusal;
    if (noPermission.contains(name))
        return ClockResult::refused(kReasonNoPermission, Refusal::NoPermission);
    // "Previous request is not finished" comes under the same name.
    if (name == kAutomaticSyncError
        || message.contains(QLatin1String("automatic time synchronization"), Qt::CaseInsensitive))
        return ClockResult::refused(kReasonAutomaticSync, Refusal::AutomaticSync);
    // Spawn.*: the bus could not start the service.
    if (unreachable.contains(name) || name.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn.")))
        return ClockResult::refused(kReasonServiceUnreachable, Refusal::ServiceUnreachable);
    if (name == QLatin1String("org.freedesktop.DBus.Error.InvalidArgs"))
        return ClockResult::refused(kReasonInvalidTime, Refusal::InvalidTime);
    if (!message.trimmed().isEmpty())
        return ClockResult::refused(boundedReason(message), Refusal::Other);
    if (name.isEmpty())
        return ClockResult::refused(kReasonServiceUnreachable, Refusal::ServiceUnreachable);
    return ClockResult::refused(boundedReason(name), Refusal::Other);
}

QString reasonForBusError(const QString& name, const QString& message)
{
    return refusalForBusError(name, message).reason;
}

} // namespace platform
