#include "platform/clock_setter_linux.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QStringList>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.timedate1");
const QString kPath = QStringLiteral("/org/freedesktop/timedate1");
const QString kInterface = QStringLiteral("org.freedesktop.timedate1");

ClockResult refused(const QString& reason)
{
    return {false, reason};
}

ClockResult setWithClockSettime(std::int64_t utcMs)
{
    std::int64_t seconds = utcMs / 1000;
    std::int64_t ms = utcMs % 1000;
    if (ms < 0) {
        ms += 1000;
        seconds -= 1;
    }
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>(ms * 1'000'000);
    if (clock_settime(CLOCK_REALTIME, &ts) == 0)
        return {};
    const int error = errno;
    if (error == EPERM || error == EACCES)
        return refused(kReasonNoPermission);
    if (error == EINVAL)
        return refused(kReasonInvalidTime);
    return refused(QString::fromLocal8Bit(std::strerror(error)));
}

// A connection of its own for each attempt: a bus that was down at the last
// attempt may be up now. The address is read here because libdbus reads
// DBUS_SYSTEM_BUS_ADDRESS only once per process.
QDBusConnection connectToSystemBus()
{
    static std::atomic<int> attempts{0};
    const QString name = QStringLiteral("sattakt-clock-%1").arg(++attempts);
    const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    return address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, name)
                             : QDBusConnection::connectToBus(address, name);
}

QDBusMessage setTimeCall(std::int64_t utcMs)
{
    // SetTime(usec_utc, relative, interactive): the desktop asks for the password.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("SetTime"));
    call << qlonglong(utcMs * 1000) << false << true;
    call.setInteractiveAuthorizationAllowed(true);
    return call;
}

ClockResult resultOf(const QDBusMessage& reply)
{
    if (reply.type() == QDBusMessage::ErrorMessage)
        return refused(reasonForBusError(reply.errorName(), reply.errorMessage()));
    if (reply.type() != QDBusMessage::ReplyMessage)
        return refused(kReasonServiceUnreachable);
    return {};
}

ClockResult setWithTimedate(std::int64_t utcMs, int timeoutMs)
{
    QDBusConnection bus = connectToSystemBus();
    const ClockResult result = bus.isConnected() ? resultOf(bus.call(setTimeCall(utcMs), QDBus::Block, timeoutMs))
                                                 : refused(kReasonServiceUnreachable);
    QDBusConnection::disconnectFromBus(bus.name());
    return result;
}

void setWithTimedateThen(std::int64_t utcMs, int timeoutMs, std::function<void(ClockResult)> done)
{
    QDBusConnection bus = connectToSystemBus();
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(bus.name());
        done(refused(kReasonServiceUnreachable));
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(setTimeCall(utcMs), timeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [name = bus.name(), done = std::move(done)](QDBusPendingCallWatcher* call) {
                         const ClockResult result = resultOf(call->reply());
                         call->deleteLater();
                         QDBusConnection::disconnectFromBus(name);
                         done(result);
                     });
}

class LinuxClockSetter : public ClockSetter {
public:
    LinuxClockSetter(std::function<bool()> holdsCapability, int timeoutMs)
        : holdsCapability_(std::move(holdsCapability))
        , timeoutMs_(timeoutMs)
    { }

    ClockResult setUtc(std::int64_t utcMs) override
    {
        if (holdsCapability_())
            return setWithClockSettime(utcMs);
        return setWithTimedate(utcMs, timeoutMs_);
    }

    void setUtcThen(std::int64_t utcMs, std::function<void(ClockResult)> done) override
    {
        if (holdsCapability_())
            done(setWithClockSettime(utcMs));
        else
            setWithTimedateThen(utcMs, timeoutMs_, std::move(done));
    }

private:
    std::function<bool()> holdsCapability_;
    int timeoutMs_;
};

} // namespace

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

std::unique_ptr<ClockSetter> makeLinuxClockSetter(std::function<bool()> holdsCapability, int timeoutMs)
{
    return std::make_unique<LinuxClockSetter>(std::move(holdsCapability), timeoutMs);
}

std::unique_ptr<ClockSetter> makeSystemClockSetter()
{
    return makeLinuxClockSetter(holdsClockCapability, kTimedateTimeoutMs);
}

QString reasonForBusError(const QString& name, const QString& message)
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
    if (noPermission.contains(name))
        return kReasonNoPermission;
    if (name == QLatin1String("org.freedesktop.timedate1.AutomaticTimeSyncEnabled")
        || message.contains(QLatin1String("automatic time synchronization"), Qt::CaseInsensitive))
        return kReasonAutomaticSync;
    // Spawn.*: the bus could not start the service.
    if (unreachable.contains(name) || name.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn.")))
        return kReasonServiceUnreachable;
    if (!message.isEmpty())
        return message;
    return name.isEmpty() ? kReasonServiceUnreachable : name;
}

} // namespace platform
