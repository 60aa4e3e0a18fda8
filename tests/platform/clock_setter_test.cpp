// The Linux clock setter against a stand-in timedate1 on a private bus, and
// against a bus that never answers. The process has given up CAP_SYS_TIME
// (main.cpp), so every way of setting the clock ends at the stand-in, which sets
// nothing, or is refused.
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
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVariantList>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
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
    void replaceSetTime(const QString& code, const QString& outSignature = QString())
    {
        QDBusMessage add = QDBusMessage::createMethodCall(kService, kPath, kMock, QStringLiteral("AddMethod"));
        add << kService << QStringLiteral("SetTime") << QStringLiteral("xbb") << outSignature << code;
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
std::unique_ptr<platform::ClockSetter> busSetter(platform::LinuxClockOptions options = {})
{
    options.holdsCapability = [] { return false; };
    return platform::makeLinuxClockSetter(std::move(options));
}

platform::LinuxClockOptions withCallTimeout(int ms)
{
    platform::LinuxClockOptions options;
    options.callTimeoutMs = ms;
    return options;
}

// A target of the present: the instant now on this machine's own clocks.
platform::ClockTarget presentTarget()
{
    const auto now = [](clockid_t clock) {
        timespec ts{};
        clock_gettime(clock, &ts);
        return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    };
    return {now(CLOCK_REALTIME) / 1'000'000, now(CLOCK_MONOTONIC)};
}

struct Answer {
    std::optional<platform::ClockResult> result;
    qint64 afterMs = 0;         // from the request to the answer
    int loopTicksMeanwhile = 0; // a 50 ms timer of the caller's event loop
};

// Asks and runs the event loop until the answer comes, as the window does.
Answer setAndWait(platform::ClockSetter& setter, platform::ClockTarget target, int timeoutMs = 15'000)
{
    Answer answer;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++answer.loopTicksMeanwhile; });
    tick.start(50);
    QElapsedTimer waited;
    waited.start();
    setter.setUtcThen(target, [&](platform::ClockResult r) {
        answer.result = r;
        answer.afterMs = waited.elapsed();
    });
    while (!answer.result && waited.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return answer;
}

TEST_F(StandInTimedate, SetTimeIsRelativeToTheClockReadRightBeforeTheCall)
{
    startStandIn();
    // timedated runs the call only once the password is in; here after 2 s.
    replaceSetTime(QStringLiteral("__import__('time').sleep(2)"));
    // The window wanted kInstantMs at monotonic 5 s; the call leaves at monotonic
    // 5.25 s, when the PC's clock reads 10 s less than wanted then.
    platform::LinuxClockOptions options;
    int clockReads = 0;
    options.monotonicNs = [&] {
        ++clockReads;
        return 5'250'000'000;
    };
    options.realtimeNs = [&] {
        ++clockReads;
        return (kInstantMs + 250 - 10'000) * 1'000'000;
    };
    const Answer answer = setAndWait(*busSetter(options), {kInstantMs, 5'000'000'000});
    ASSERT_TRUE(answer.result.has_value());
    EXPECT_TRUE(answer.result->ok) << answer.result->reason.toStdString();
    EXPECT_GE(answer.afterMs, 2000);
    EXPECT_GE(answer.loopTicksMeanwhile, 10) << "the caller's event loop went on while the call was pending";
    EXPECT_EQ(clockReads, 2) << "each clock read once, for the one call";

    const std::vector<Call> log = calls();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, QStringLiteral("SetTime"));
    ASSERT_EQ(log[0].args.size(), 3);
    EXPECT_EQ(log[0].args[0].toLongLong(), 10'000'000) << "µs to add to the clock";
    EXPECT_TRUE(log[0].args[1].toBool()) << "relative";
    EXPECT_TRUE(log[0].args[2].toBool()) << "interactive";
}

TEST_F(StandInTimedate, WithoutTheCapabilityTheSystemSetterAsksTimedate)
{
    // main.cpp has dropped CAP_SYS_TIME; were it still held, this test would
    // set the machine's clock, so it must not go on.
    ASSERT_FALSE(platform::holdsClockCapability());
    startStandIn();
    const Answer answer = setAndWait(*platform::makeSystemClockSetter(), presentTarget());
    ASSERT_TRUE(answer.result.has_value());
    EXPECT_TRUE(answer.result->ok) << answer.result->reason.toStdString();
    const std::vector<Call> log = calls();
    ASSERT_EQ(log.size(), 1u);
    // The present, asked for as a change of almost nothing.
    EXPECT_LT(std::abs(log[0].args.value(0).toLongLong()), 1'000'000);
    EXPECT_TRUE(log[0].args.value(1).toBool()) << "relative";
}

TEST_F(StandInTimedate, OnlyTheAnswerSetTimeDefinesIsSuccess)
{
    startStandIn();
    const QString longText = QStringLiteral("Die Uhr klemmt.\n") + QString(100'000, QLatin1Char('x'));
    const struct {
        const char* what;
        QString outSignature;
        QString code;
        bool ok;
        QString reason;
    } cases[] = {
        {"the empty return", QString(), QString(), true, QString()},
        {"a return with a value", QStringLiteral("s"), QStringLiteral("ret = 'erledigt'"), false,
         platform::kReasonUnexpectedAnswer},
        {"a refusal", QString(),
         QStringLiteral("raise dbus.exceptions.DBusException('Automatic time synchronization is enabled', "
                        "name='org.freedesktop.timedate1.AutomaticTimeSyncEnabled')"),
         false, platform::kReasonAutomaticSync},
        {"a refusal with 100 kB of text: one bounded paragraph", QString(),
         QStringLiteral("raise dbus.exceptions.DBusException('%1', name='org.freedesktop.DBus.Error.Failed')")
             .arg(QString(longText).replace(QLatin1Char('\n'), QLatin1String("\\n"))),
         false,
         QStringLiteral("Die Uhr klemmt. ") + QString(platform::kMaxReasonLength - 17, QLatin1Char('x'))
             + QChar(0x2026)},
    };
    for (const auto& c : cases) {
        replaceSetTime(c.code, c.outSignature);
        const Answer answer = setAndWait(*busSetter(), presentTarget());
        ASSERT_TRUE(answer.result.has_value()) << c.what;
        EXPECT_EQ(answer.result->ok, c.ok) << c.what;
        EXPECT_EQ(answer.result->reason, c.reason) << c.what;
    }
    EXPECT_EQ(calls().size(), std::size(cases));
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
        const Answer answer = setAndWait(*busSetter(), presentTarget());
        ASSERT_TRUE(answer.result.has_value()) << c.errorName;
        EXPECT_FALSE(answer.result->ok) << c.errorName;
        EXPECT_EQ(answer.result->reason, c.reason) << c.errorName;
    }
    // Each refused call reached the stand-in.
    EXPECT_EQ(calls().size(), std::size(cases));
}

TEST_F(StandInTimedate, NoServiceOnTheBus)
{
    const Answer answer = setAndWait(*busSetter(), presentTarget());
    ASSERT_TRUE(answer.result.has_value());
    EXPECT_FALSE(answer.result->ok);
    EXPECT_EQ(answer.result->reason, platform::kReasonServiceUnreachable);
}

TEST_F(StandInTimedate, ServiceThatDoesNotAnswerInTime)
{
    startStandIn();
    replaceSetTime(QStringLiteral("__import__('time').sleep(5)"));
    const Answer answer = setAndWait(*busSetter(withCallTimeout(300)), presentTarget());
    ASSERT_TRUE(answer.result.has_value());
    EXPECT_FALSE(answer.result->ok);
    EXPECT_EQ(answer.result->reason, platform::kReasonServiceUnreachable);
}

TEST_F(StandInTimedate, NoBusAtAll)
{
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/sattakt-test-bus");
    const Answer answer = setAndWait(*busSetter(), presentTarget());
    ASSERT_TRUE(answer.result.has_value());
    EXPECT_FALSE(answer.result->ok);
    EXPECT_EQ(answer.result->reason, platform::kReasonServiceUnreachable);
}

// A bus socket that accepts connections and never says a word, like a stopped dbus-daemon.
TEST(SilentBus, UnreachableWithinTheBoundWhileTheEventLoopGoesOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("bus"));
    QLocalServer server;
    server.setSocketOptions(QLocalServer::WorldAccessOption);
    ASSERT_TRUE(server.listen(path)) << server.errorString().toStdString();
    std::vector<QLocalSocket*> accepted;
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        while (QLocalSocket* s = server.nextPendingConnection())
            accepted.push_back(s);
    });

    const QByteArray saved = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    const bool hadAddress = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + path).toUtf8());
    platform::LinuxClockOptions options;
    options.greetingTimeoutMs = 1000;
    const Answer answer = setAndWait(*busSetter(options), presentTarget(), 30'000);
    if (hadAddress)
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", saved);
    else
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");

    ASSERT_TRUE(answer.result.has_value()) << "no answer in 30 s";
    EXPECT_FALSE(answer.result->ok);
    EXPECT_EQ(answer.result->reason, platform::kReasonServiceUnreachable);
    // It waited for the bus the whole bound (a coarse timer may end 5 % early), and no longer.
    EXPECT_GE(answer.afterMs, 900);
    EXPECT_LT(answer.afterMs, 3000);
    EXPECT_GE(answer.loopTicksMeanwhile, 10) << "the caller's event loop went on meanwhile";
    EXPECT_EQ(accepted.size(), 1u) << "the bus was reached and greeted";
}

TEST(ClockSetterCapability, ClaimedButNotHeldIsRefusedWithoutChangingAnything)
{
    // main.cpp gave CAP_SYS_TIME up for good, so clock_settime can only refuse.
    ASSERT_FALSE(platform::holdsClockCapability());
    platform::LinuxClockOptions options;
    options.holdsCapability = [] { return true; };
    const Answer answer = setAndWait(*platform::makeLinuxClockSetter(options), presentTarget());
    ASSERT_TRUE(answer.result.has_value());
    EXPECT_FALSE(answer.result->ok);
    EXPECT_EQ(answer.result->reason, platform::kReasonNoPermission);
}

TEST(BusAddress, TheUnixSocketItNames)
{
    using platform::BusSocket;
    const struct {
        const char* address;
        std::optional<BusSocket> socket;
    } cases[] = {
        {"", BusSocket{QStringLiteral("/run/dbus/system_bus_socket"), false}},
        {"unix:path=/run/dbus/system_bus_socket", BusSocket{QStringLiteral("/run/dbus/system_bus_socket"), false}},
        {"unix:path=/tmp/dbus-CXsILt5f8g,guid=9bacf0676a1fbd15",
         BusSocket{QStringLiteral("/tmp/dbus-CXsILt5f8g"), false}},
        {"unix:guid=1,abstract=/tmp/dbus-abc", BusSocket{QStringLiteral("/tmp/dbus-abc"), true}},
        {"unix:path=/tmp/a%20b%2cc", BusSocket{QStringLiteral("/tmp/a b,c"), false}},
        {"tcp:host=localhost,port=4711;unix:path=/run/bus", BusSocket{QStringLiteral("/run/bus"), false}},
        {"tcp:host=localhost,port=4711", std::nullopt},
        {"unix:tmpdir=/tmp", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::busSocket(QString::fromLatin1(c.address)), c.socket) << c.address;
}

TEST(ClockTarget, TheInstantCarriedOnToTheMomentOfTheWrite)
{
    const platform::ClockTarget target{kInstantMs, 7'000'000'000};
    EXPECT_EQ(target.utcNsAt(7'000'000'000), kInstantMs * 1'000'000);
    EXPECT_EQ(target.utcNsAt(9'500'000'123), kInstantMs * 1'000'000 + 2'500'000'123);
    EXPECT_EQ(target.utcMsAt(7'000'499'999), kInstantMs);
    EXPECT_EQ(target.utcMsAt(7'000'500'000), kInstantMs + 1);
    EXPECT_EQ((platform::ClockTarget{-1, 0}.utcMsAt(-500'001)), -2) << "before 1970 rounds the same way";
}

TEST(BoundedReason, OneParagraphOfAtMost200Characters)
{
    EXPECT_EQ(platform::boundedReason(QStringLiteral("  Die Uhr\r\n  klemmt \n")), QStringLiteral("Die Uhr klemmt"));
    const QString exact(platform::kMaxReasonLength, QLatin1Char('a'));
    EXPECT_EQ(platform::boundedReason(exact), exact);
    const QString cut = platform::boundedReason(exact + QLatin1Char('b'));
    EXPECT_EQ(cut.size(), platform::kMaxReasonLength);
    EXPECT_EQ(cut, exact.left(platform::kMaxReasonLength - 1) + QChar(0x2026));
    // A character outside the BMP at the cut is dropped whole, never halved.
    const QString wide = QString(platform::kMaxReasonLength - 2, QLatin1Char('a')) + QString::fromUcs4(U"\U0001F6F0zz");
    const QString wideCut = platform::boundedReason(wide);
    EXPECT_EQ(wideCut, QString(platform::kMaxReasonLength - 2, QLatin1Char('a')) + QChar(0x2026));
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
