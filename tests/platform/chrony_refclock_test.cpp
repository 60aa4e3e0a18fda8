// A real chronyd reading what sattakt hands it, both ways: chrony's SOCK
// refclock and the NTP shared memory. chronyd runs with -x (it never touches
// the clock), with its own configuration, sockets and pid file, and this
// process has given up the right to set the clock anyway (main.cpp).
#include "as_user.h"
#include "core/ntp_shm_sample.h"
#include "platform/time_daemon_linux.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <string>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A unit nobody configures, different per test process, so parallel runs do
// not meet; the segment is removed afterwards.
int privateUnit()
{
    return 100 + static_cast<int>(getpid() % 70) * 2;
}

void removeSegment(int unit)
{
    const int id = shmget(core::ntpShmKey(unit), 0, 0);
    if (id != -1)
        shmctl(id, IPC_RMID, nullptr);
}

std::int64_t realtimeNs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// Writes the PC's own clock as GPS time, shifted so that the PC clock is
// pcAheadNs ahead of it, ten times a second for the given time.
void feed(std::initializer_list<platform::TimeDaemonFeed*> daemons, std::int64_t pcAheadNs, int ms)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < ms) {
        for (platform::TimeDaemonFeed* daemon : daemons) {
            const std::int64_t pc = realtimeNs();
            daemon->write(pc - pcAheadNs, pc);
        }
        QThread::msleep(100);
    }
}

core::TimeDaemonWay shmWay(int unit)
{
    core::TimeDaemonWay way;
    way.kind = core::TimeDaemonWay::Kind::Shm;
    way.shmUnit = unit;
    return way;
}

core::TimeDaemonWay sockWay(const QString& path)
{
    core::TimeDaemonWay way;
    way.socketPath = path.toStdString();
    return way;
}

class ChronyRefclock : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QStringList dirs = {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin")};
        chronyd_ = QStandardPaths::findExecutable(QStringLiteral("chronyd"), dirs);
        if (chronyd_.isEmpty())
            chronyd_ = QStandardPaths::findExecutable(QStringLiteral("chronyd"));
        chronyc_ = QStandardPaths::findExecutable(QStringLiteral("chronyc"), dirs);
        if (chronyc_.isEmpty())
            chronyc_ = QStandardPaths::findExecutable(QStringLiteral("chronyc"));
        if (chronyd_.isEmpty() || chronyc_.isEmpty())
            GTEST_SKIP() << "chronyd not installed";
        ASSERT_TRUE(dir_.isValid());
        // chronyd wants its command socket's folder private; the refclock's
        // socket lies in one that others may pass through, as /run is.
        for (const char* folder : {"cmd", "run"})
            ASSERT_TRUE(QDir(dir_.path()).mkdir(QString::fromLatin1(folder)));
        chmod(QFile::encodeName(dir_.path()).constData(), 0711);
        chmod(QFile::encodeName(dir_.filePath(QStringLiteral("cmd"))).constData(), 0700);
        chmod(QFile::encodeName(dir_.filePath(QStringLiteral("run"))).constData(), 0711);
        unit_ = privateUnit();
        removeSegment(unit_);
    }

    void TearDown() override
    {
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            if (!daemon_.waitForFinished(5000)) {
                daemon_.kill();
                daemon_.waitForFinished(5000);
            }
        }
        if (unit_ >= 0)
            removeSegment(unit_);
    }

    QString commandSocket() const { return dir_.filePath(QStringLiteral("cmd/chronyd.sock")); }
    QString refclockSocket() const { return dir_.filePath(QStringLiteral("run/chrony.sattakt.sock")); }

    // chronyd with sattakt's two refclocks: SHM of the test's unit, refid SHM,
    // and SOCK as the package's snippet has it, refid SOCK.
    void startDaemon()
    {
        const QString conf = dir_.filePath(QStringLiteral("chrony.conf"));
        QFile file(conf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A fast poll so a few seconds give several updates; no NTP port, no
        // UDP command port, only the private socket.
        file.write(QStringLiteral("refclock SHM %1 refid SHM poll 1 dpoll -3\n"
                                  "refclock SOCK %2 refid SOCK poll 1\n"
                                  "bindcmdaddress %3\n"
                                  "cmdport 0\n"
                                  "port 0\n"
                                  "pidfile %4\n")
                       .arg(unit_)
                       .arg(refclockSocket(), commandSocket(), dir_.filePath(QStringLiteral("cmd/chronyd.pid")))
                       .toUtf8());
        file.close();
        QStringList arguments = {QStringLiteral("-x"), QStringLiteral("-d"), QStringLiteral("-f"), conf};
        if (geteuid() == 0)
            arguments << QStringLiteral("-u") << QStringLiteral("root"); // its files are root's private ones here
        daemon_.setProcessChannelMode(QProcess::MergedChannels);
        daemon_.start(chronyd_, arguments);
        ASSERT_TRUE(daemon_.waitForStarted(5000));
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(commandSocket()) && waited.elapsed() < 5000 && daemon_.state() == QProcess::Running)
            QThread::msleep(20);
        if (!QFile::exists(commandSocket()) && geteuid() != 0)
            GTEST_SKIP() << "chronyd does not run for this user: " << daemon_.readAll().toStdString();
        ASSERT_TRUE(QFile::exists(commandSocket())) << daemon_.readAll().toStdString();
        ASSERT_TRUE(QFile::exists(refclockSocket()));
    }

    // One CSV line of `chronyc -c what` for the source `refid`, split.
    QStringList chronyc(const QString& what, const QString& refid)
    {
        QProcess client;
        client.start(chronyc_, {QStringLiteral("-h"), commandSocket(), QStringLiteral("-c"), what});
        if (!client.waitForFinished(5000))
            return {};
        const QStringList lines = QString::fromUtf8(client.readAllStandardOutput()).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            const QStringList fields = line.split(QLatin1Char(','));
            if (fields.size() > 2 && (fields[2] == refid || fields[0] == refid))
                return fields;
        }
        return {};
    }

    QString chronyd_;
    QString chronyc_;
    QTemporaryDir dir_;
    QProcess daemon_;
    int unit_ = -1;
};

TEST_F(ChronyRefclock, SeesTheOffsetWrittenEitherWay)
{
    startDaemon();
    if (IsSkipped() || HasFatalFailure())
        return;
    platform::TimeDaemonFeed shm(shmWay(unit_));
    ASSERT_EQ(shm.open().toStdString(), "");
    platform::TimeDaemonFeed sock(sockWay(refclockSocket()));
    ASSERT_EQ(sock.open().toStdString(), "");

    const struct {
        std::int64_t pcAheadNs;
    } rows[] = {{0}, {50'000'000}, {-50'000'000}};
    for (const auto& r : rows) {
        // Two poll intervals and more: the last sample is all from this row.
        feed({&shm, &sock}, r.pcAheadNs, 5000);
        for (const QString& refid : {QStringLiteral("SHM"), QStringLiteral("SOCK")}) {
            // sources -c: mode, state, name, stratum, poll, reach (octal), last rx,
            // adjusted offset, measured offset, error; seconds; positive: the PC
            // clock ahead of the source.
            const QStringList source = chronyc(QStringLiteral("sources"), refid);
            ASSERT_GE(source.size(), 10) << source.join(QLatin1Char(',')).toStdString();
            EXPECT_NE(source[5].toInt(nullptr, 8), 0)
                << "not reachable: " << source.join(QLatin1Char(',')).toStdString();
            const double measured = source[8].toDouble();
            EXPECT_NEAR(measured, r.pcAheadNs / 1e9, 0.003) << source.join(QLatin1Char(',')).toStdString();
            const QStringList stats = chronyc(QStringLiteral("sourcestats"), refid);
            std::printf("%s: written %+.3f s: chrony's last sample %+.6f s; sourcestats %s\n", qPrintable(refid),
                        r.pcAheadNs / 1e9, measured, qPrintable(stats.join(QLatin1Char(','))));
        }
    }
}

// Who may write chronyd's socket may feed it: as chronyd makes it only root;
// once the package's drop-in made it the group's (chgrp, chmod 0660) the
// group's members too, and nobody else. The refusal says what to do.
TEST_F(ChronyRefclock, TheSocketTakesOnlyWhoMayWriteIt)
{
    startDaemon();
    if (IsSkipped() || HasFatalFailure())
        return;
    const QByteArray socketFile = QFile::encodeName(refclockSocket());
    const auto openAndFeed = [this] {
        platform::TimeDaemonFeed sock(sockWay(refclockSocket()));
        const QString error = sock.open();
        if (error.isEmpty())
            feed({&sock}, 20'000'000, 4000);
        return error.toStdString();
    };
    const auto expectRefused = [](const std::string& error) {
        EXPECT_NE(error.find("Kein Schreibrecht auf"), std::string::npos) << error;
        EXPECT_NE(error.find("Gruppe „sattakt“"), std::string::npos) << error;
        EXPECT_NE(error.find("sudo adduser $USER sattakt"), std::string::npos) << error;
    };

    if (geteuid() != 0) {
        // The user's own socket without the write bit stands for one of root's.
        ASSERT_EQ(chmod(socketFile.constData(), 0500), 0);
        expectRefused(openAndFeed());
        return;
    }
    constexpr gid_t group = 65533; // stands for sattakt; no name needed
    const uid_t user = testing_support::kNobody;
    // As chronyd made it: root's, 0755.
    struct stat made { };
    ASSERT_EQ(stat(socketFile.constData(), &made), 0);
    EXPECT_EQ(made.st_uid, 0u);
    expectRefused(testing_support::asUser(user, user, {group}, openAndFeed).value());

    // As the drop-in leaves it.
    ASSERT_EQ(chown(socketFile.constData(), static_cast<uid_t>(-1), group), 0);
    ASSERT_EQ(chmod(socketFile.constData(), 0660), 0);
    expectRefused(testing_support::asUser(user, user, {}, openAndFeed).value());
    EXPECT_EQ(testing_support::asUser(user, user, {group}, openAndFeed).value(), "");
    const QStringList source = chronyc(QStringLiteral("sources"), QStringLiteral("SOCK"));
    ASSERT_GE(source.size(), 10) << source.join(QLatin1Char(',')).toStdString();
    EXPECT_NE(source[5].toInt(nullptr, 8), 0) << source.join(QLatin1Char(',')).toStdString();
    EXPECT_NEAR(source[8].toDouble(), 0.020, 0.003) << source.join(QLatin1Char(',')).toStdString();
}

} // namespace
