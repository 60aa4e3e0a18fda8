// chrony's SOCK refclock as sattakt writes it: each datagram read back the way
// chronyd reads it, a restarted daemon reached again, and why a socket cannot
// be used. A real chronyd reads it in chrony_refclock_test.cpp.
#include "as_user.h"
#include "platform/chrony_sock_linux.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The datagram as chrony's refclock_sock.c declares it, written out again here
// rather than shared with the writer, so a slip in one shows.
struct ReaderSockSample {
    struct timeval tv;
    double offset;
    int pulse;
    int leap;
    int _pad;
    int magic;
};

// A socket bound where chronyd would bind its own, of the given type.
class Listener {
public:
    explicit Listener(const QString& path, int type = SOCK_DGRAM)
    {
        fd_ = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
        unlink(name.constData());
        bound_ = bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~Listener() { close(fd_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool bound() const { return bound_; }
    // The next datagram's bytes, or nothing when none waits.
    std::optional<std::string> take()
    {
        char buffer[256];
        const ssize_t got = recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (got < 0)
            return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(got));
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};

TEST(ChronySock, SendsTheSampleChronydReads)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chrony.sock"));
    Listener chronyd(path);
    ASSERT_TRUE(chronyd.bound());
    platform::ChronySock sock;
    ASSERT_EQ(sock.open(path).toStdString(), "");
    ASSERT_TRUE(sock.isOpen());

    // The PC clock read 2027-01-15 08:00:00.250000123.
    const std::int64_t pc = 1'800'000'000LL * 1'000'000'000 + 250'000'123;
    const struct {
        std::int64_t gpsNs;
        bool pulse;
        double offset; // GPS minus the timeval, s
    } rows[] = {
        {pc - 1'500'000'000, false, -1.499999877}, // GPS 1.5 s behind
        {pc + 57'000'000, false, 0.057000123},
        {pc, true, 0.000000123}, // a pulse's sample
    };
    for (const auto& r : rows) {
        EXPECT_TRUE(sock.write(r.gpsNs, pc, r.pulse));
        const std::optional<std::string> datagram = chronyd.take();
        ASSERT_TRUE(datagram);
        // chronyd takes a datagram of exactly its size and nothing else.
        ASSERT_EQ(datagram->size(), sizeof(ReaderSockSample));
        ReaderSockSample sample{};
        std::memcpy(&sample, datagram->data(), sizeof(sample));
        EXPECT_EQ(sample.magic, 0x534f434b);
        EXPECT_EQ(sample.tv.tv_sec, 1'800'000'000);
        EXPECT_EQ(sample.tv.tv_usec, 250'000);
        EXPECT_NEAR(sample.offset, r.offset, 1e-10);
        EXPECT_EQ(sample.pulse, r.pulse ? 1 : 0);
        EXPECT_EQ(sample.leap, 0);
    }
    sock.close();
    EXPECT_FALSE(sock.isOpen());
    EXPECT_FALSE(sock.write(pc, pc)); // closed: nothing goes out, no crash
    EXPECT_FALSE(chronyd.take());
}

// chronyd restarted makes a new socket at the same place: the samples find it
// without the user switching anything; meanwhile they are lost, nothing waits.
TEST(ChronySock, FindsARestartedDaemonAgain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chrony.sock"));
    platform::ChronySock sock;
    {
        Listener first(path);
        ASSERT_EQ(sock.open(path).toStdString(), "");
        EXPECT_TRUE(sock.write(1, 2));
        EXPECT_TRUE(first.take());
    }
    unlink(QFile::encodeName(path).constData()); // chronyd stopped
    EXPECT_FALSE(sock.write(1, 2));
    EXPECT_FALSE(sock.write(1, 2));
    EXPECT_TRUE(sock.isOpen()) << "still switched on";
    Listener second(path);
    ASSERT_TRUE(second.bound());
    EXPECT_TRUE(sock.write(3, 4));
    EXPECT_TRUE(second.take());
}

TEST(ChronySock, SaysWhyItCannotFeedChrony)
{
    QTemporaryDir dir;
    chmod(QFile::encodeName(dir.path()).constData(), 0711);
    const QString stale = dir.filePath(QStringLiteral("stale.sock"));
    {
        Listener gone(stale);
    } // bound once, nobody reads it now
    const QString stream = dir.filePath(QStringLiteral("stream.sock"));
    Listener streamListener(stream, SOCK_STREAM);
    for (const QString& open : {stale, stream})
        chmod(QFile::encodeName(open).constData(), 0777); // only the one below keeps anyone out
    const QString rootOnly = dir.filePath(QStringLiteral("root.sock"));
    Listener rootOnlyListener(rootOnly);
    // As chronyd makes it: only its owner may write. For a user other than
    // root the owner's own socket without the write bit stands for it.
    chmod(QFile::encodeName(rootOnly).constData(), geteuid() == 0 ? 0755 : 0555);

    const struct {
        QString path;
        const char* reason;
    } rows[] = {
        {dir.filePath(QStringLiteral("missing.sock")), "gibt es nicht: chrony ist für sattakt nicht eingerichtet"},
        {stale, "hört niemand: chrony läuft nicht"},
        {stream, "ist kein Anschluss für chrony"},
        {rootOnly, "Kein Schreibrecht auf"},
    };
    for (const auto& r : rows) {
        const auto attempt = [&r] {
            platform::ChronySock sock;
            const QString error = sock.open(r.path);
            return (sock.isOpen() ? std::string("open: ") : std::string()) + error.toStdString();
        };
        const std::string error =
            geteuid() == 0
                ? testing_support::asUser(testing_support::kNobody, testing_support::kNobody, {}, attempt).value()
                : attempt();
        EXPECT_NE(error.find(r.reason), std::string::npos) << r.path.toStdString() << ": " << error;
        EXPECT_NE(error.find(r.path.toStdString()), std::string::npos) << error;
        EXPECT_EQ(error.find("open: "), std::string::npos) << error;
    }
}

} // namespace
