// The Linux clock setter against a stand-in timedate1 on a private bus. The
// process has given up CAP_SYS_TIME (main.cpp), so every way of setting the
// clock ends at the stand-in, which sets nothing.
#include "platform/clock_setter.h"
#include "platform/clock_setter_linux.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QThread>
#include <QVariantList>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

const QString kService = QStringLiteral("org.freedesktop.timedate1");
const QString kPath = QStringLiteral("/org/freedesktop/timedate1");
const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");

// 2024-06-15 12:35:20.380 UTC
constexpr std::int64_t kInstantMs = 1'718'454'920'380;

struct Call {
    QString method;
    QVariantList args;
};

// A python3 that has dbusmock; pyenv and the like may put another one first.
QString findDbusmockPython()
{
    for (const QString& candidate : {QStringLiteral("python3"), QStringLiteral("/usr/bin/python3")}) {
        const QString exe = candidate.startsWith('/') ? candidate : QStandardPaths::findExecutable(candidate);
        if (exe.isEmpty() || !QFile::exists(exe))
            continue;
        QProcess probe;
        probe.start(exe, {QStringLiteral("-c"), QStringLiteral("import dbusmock")});
        if (probe.waitForFinished(30'000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return exe;
    }
    return {};
}

QString dbusmockPython()
{
    static const QString python = findDbusmockPython();
    return python;
}

class StandInTimedate : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString daemonExe = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemonExe.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        const QString python = dbusmockPython();
        if (python.isEmpty())
            GTEST_SKIP() << "python3-dbusmock is not installed";

        savedAddress_ = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        hadAddress_ = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS");

        daemon_.start(daemonExe, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                  QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
        ASSERT_TRUE(daemon_.waitForStarted(10'000)) << "dbus-daemon did not start";
        QDeadlineTimer deadline(10'000);
        while (!daemon_.canReadLine() && !deadline.hasExpired())
            daemon_.waitForReadyRead(100);
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        ASSERT_FALSE(address_.isEmpty()) << "dbus-daemon gave no address";
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8());

        probe_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, probeName()));
        ASSERT_TRUE(probe_->isConnected()) << "cannot reach the private bus";
    }

    void TearDown() override
    {
        for (QProcess* p : {&mock_, &daemon_}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10'000);
            }
        }
        probe_.reset();
        QDBusConnection::disconnectFromBus(probeName());
        if (hadAddress_)
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", savedAddress_);
        else
            qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    // Puts the stand-in on the private bus and waits until it answers.
    void startStandIn()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address_);
        mock_.setProcessEnvironment(env);
        mock_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mock_.start(dbusmockPython(), {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                                       QStringLiteral("timedated")});
        ASSERT_TRUE(mock_.waitForStarted(10'000));
        QDeadlineTimer deadline(30'000);
        while (!probe_->interface()->isServiceRegistered(kService)) {
            ASSERT_FALSE(deadline.hasExpired()) << "the stand-in timedate1 did not come up";
            ASSERT_EQ(mock_.state(), QProcess::Running) << "the stand-in timedate1 ended";
            QThread::msleep(20);
        }
    }

    // Replaces SetTime with one that runs this Python code.
    void replaceSetTime(const QString& code)
    {
        QDBusMessage add = QDBusMessage::createMethodCall(kService, kPath, kMock, QStringLiteral("AddMethod"));
        add << kService << QStringLiteral("SetTime") << QStringLiteral("xbb") << QString() << code;
        const QDBusMessage reply = probe_->call(add);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    void refuseWith(const QString& errorName, const QString& message)
    {
        replaceSetTime(QStringLiteral("raise dbus.exceptions.DBusException('%1', name='%2')").arg(message, errorName));
    }

    std::vector<Call> calls()
    {
        const QDBusMessage reply =
            probe_->call(QDBusMessage::createMethodCall(kService, kPath, kMock, QStringLiteral("GetCalls")));
        std::vector<Call> result;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return result;
        const QDBusArgument array = reply.arguments().first().value<QDBusArgument>();
        array.beginArray();
        while (!array.atEnd()) {
            qulonglong timestamp = 0;
            Call call;
            array.beginStructure();
            array >> timestamp >> call.method >> call.args;
            array.endStructure();
            result.push_back(call);
        }
        array.endArray();
        return result;
    }

    static QString probeName() { return QStringLiteral("stand-in-probe"); }

    QString address_;

private:
    QProcess daemon_;
    QProcess mock_;
    std::unique_ptr<QDBusConnection> probe_;
    QByteArray savedAddress_;
    bool hadAddress_ = false;
};

// The D-Bus way whatever the process holds: never clock_settime.
std::unique_ptr<platform::ClockSetter> busSetter(int timeoutMs = 10'000)
{
    return platform::makeLinuxClockSetter([] { return false; }, timeoutMs);
}

TEST_F(StandInTimedate, SetTimeGetsTheInstantInMicroseconds)
{
    startStandIn();
    const platform::ClockResult result = busSetter()->setUtc(kInstantMs);
    EXPECT_TRUE(result.ok) << result.reason.toStdString();

    const std::vector<Call> log = calls();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, QStringLiteral("SetTime"));
    ASSERT_EQ(log[0].args.size(), 3);
    EXPECT_EQ(log[0].args[0].toLongLong(), kInstantMs * 1000);
    EXPECT_FALSE(log[0].args[1].toBool()) << "relative";
    EXPECT_TRUE(log[0].args[2].toBool()) << "interactive";
}

TEST_F(StandInTimedate, WithoutTheCapabilityTheSystemSetterAsksTimedate)
{
    // main.cpp has dropped CAP_SYS_TIME; were it still held, this test would
    // set the machine's clock, so it must not go on.
    ASSERT_FALSE(platform::holdsClockCapability());
    startStandIn();
    const platform::ClockResult result = platform::makeSystemClockSetter()->setUtc(kInstantMs);
    EXPECT_TRUE(result.ok) << result.reason.toStdString();
    const std::vector<Call> log = calls();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].args.value(0).toLongLong(), kInstantMs * 1000);
}

TEST_F(StandInTimedate, RefusalsGiveTheReasonInGerman)
{
    startStandIn();
    const struct {
        const char* errorName;
        const char* message;
        QString reason;
    } cases[] = {
        {"org.freedesktop.timedate1.AutomaticTimeSyncEnabled", "Automatic time synchronization is enabled",
         platform::kReasonAutomaticSync},
        {"org.freedesktop.DBus.Error.AccessDenied", "Access denied", platform::kReasonNoPermission},
        {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", "Interactive authentication required.",
         platform::kReasonNoPermission},
        {"org.freedesktop.DBus.Error.Failed", "Die Uhr klemmt", QStringLiteral("Die Uhr klemmt")},
    };
    for (const auto& c : cases) {
        refuseWith(QString::fromLatin1(c.errorName), QString::fromLatin1(c.message));
        const platform::ClockResult result = busSetter()->setUtc(kInstantMs);
        EXPECT_FALSE(result.ok) << c.errorName;
        EXPECT_EQ(result.reason, c.reason) << c.errorName;
    }
    // Each refused call reached the stand-in with the instant.
    const std::vector<Call> log = calls();
    EXPECT_EQ(log.size(), std::size(cases));
}

TEST_F(StandInTimedate, WithoutBlockingTheAnswerComesFromTheEventLoop)
{
    startStandIn();
    const auto setThen = [&] {
        std::optional<platform::ClockResult> answer;
        busSetter()->setUtcThen(kInstantMs, [&](platform::ClockResult r) { answer = r; });
        // The window goes on meanwhile: nothing is answered before the loop runs.
        EXPECT_FALSE(answer.has_value());
        QElapsedTimer waited;
        waited.start();
        while (!answer && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return answer;
    };
    const auto ok = setThen();
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(ok->ok) << ok->reason.toStdString();

    refuseWith(QStringLiteral("org.freedesktop.timedate1.AutomaticTimeSyncEnabled"),
               QStringLiteral("Automatic time synchronization is enabled"));
    const auto refusal = setThen();
    ASSERT_TRUE(refusal.has_value());
    EXPECT_FALSE(refusal->ok);
    EXPECT_EQ(refusal->reason, platform::kReasonAutomaticSync);

    const std::vector<Call> log = calls();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].args[0].toLongLong(), kInstantMs * 1000);
}

TEST_F(StandInTimedate, NoServiceOnTheBus)
{
    const platform::ClockResult result = busSetter()->setUtc(kInstantMs);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, platform::kReasonServiceUnreachable);
}

TEST_F(StandInTimedate, ServiceThatDoesNotAnswerInTime)
{
    startStandIn();
    replaceSetTime(QStringLiteral("__import__('time').sleep(5)"));
    const platform::ClockResult result = busSetter(300)->setUtc(kInstantMs);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, platform::kReasonServiceUnreachable);
}

TEST_F(StandInTimedate, NoBusAtAll)
{
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/sattakt-test-bus");
    const platform::ClockResult result = busSetter()->setUtc(kInstantMs);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, platform::kReasonServiceUnreachable);
}

TEST(ClockSetterReasons, BusErrorsInGerman)
{
    const struct {
        const char* name;
        const char* message;
        QString reason;
    } cases[] = {
        {"org.freedesktop.DBus.Error.AccessDenied", "", platform::kReasonNoPermission},
        {"org.freedesktop.PolicyKit1.Error.NotAuthorized", "", platform::kReasonNoPermission},
        {"org.freedesktop.PolicyKit1.Error.Cancelled", "", platform::kReasonNoPermission},
        {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", "", platform::kReasonNoPermission},
        {"System.Error.EPERM", "Failed to set time: Operation not permitted", platform::kReasonNoPermission},
        {"org.freedesktop.timedate1.AutomaticTimeSyncEnabled", "", platform::kReasonAutomaticSync},
        {"org.freedesktop.DBus.Error.Failed", "Automatic time synchronization is enabled",
         platform::kReasonAutomaticSync},
        {"org.freedesktop.DBus.Error.ServiceUnknown", "The name is not activatable",
         platform::kReasonServiceUnreachable},
        {"org.freedesktop.DBus.Error.NameHasNoOwner", "", platform::kReasonServiceUnreachable},
        {"org.freedesktop.DBus.Error.NoReply", "Did not receive a reply", platform::kReasonServiceUnreachable},
        {"org.freedesktop.DBus.Error.Timeout", "", platform::kReasonServiceUnreachable},
        {"org.freedesktop.DBus.Error.Disconnected", "", platform::kReasonServiceUnreachable},
        {"org.freedesktop.DBus.Error.Spawn.ChildExited", "", platform::kReasonServiceUnreachable},
        {"org.freedesktop.DBus.Error.UnknownMethod", "No such method", QStringLiteral("No such method")},
        {"org.example.Odd", "", QStringLiteral("org.example.Odd")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::reasonForBusError(QString::fromLatin1(c.name), QString::fromLatin1(c.message)), c.reason)
            << c.name;
}

TEST(ClockCapability, AgreesWithTheKernelsView)
{
    // CapEff in /proc/self/status, bit 25: what the kernel says this process holds.
    QFile status(QStringLiteral("/proc/self/status"));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    std::optional<bool> kernelSays;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("CapEff:"))
            kernelSays = (line.mid(7).trimmed().toULongLong(nullptr, 16) >> 25) & 1;
    }
    ASSERT_TRUE(kernelSays.has_value());
    EXPECT_EQ(platform::holdsClockCapability(), *kernelSays);
    EXPECT_FALSE(platform::holdsClockCapability()) << "main.cpp gives it up before any test";
}

} // namespace
