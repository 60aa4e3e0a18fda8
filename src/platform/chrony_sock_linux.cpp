#include "platform/chrony_sock_linux.h"

#include "core/time_daemon.h"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// The datagram chronyd reads (refclock_sock.c), with the system's timeval as
// chronyd has it; it takes only datagrams of exactly this size.
struct SockSample {
    timeval tv;
    double offset;
    int pulse;
    int leap;
    int pad;
    int magic;
};

// What went wrong, and below it what to do, as the clock setting's refusals read.
QString reasonFor(int error, const QString& path)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("Den Anschluss %1 für chrony gibt es nicht: chrony ist für sattakt nicht eingerichtet "
                              "oder läuft nicht.\n\nEinrichten:\n"
                              "sudo cp /usr/share/sattakt/chrony/sattakt.conf /etc/chrony/conf.d/\n"
                              "sudo systemctl restart chrony")
            .arg(path);
    case EACCES:
    case EPERM:
        return QStringLiteral("Kein Schreibrecht auf %1: chrony nimmt die GPS-Zeit nur von Mitgliedern der Gruppe "
                              "„sattakt“ an.\n\nsudo adduser $USER sattakt, dann ab- und wieder anmelden.")
            .arg(path);
    case ECONNREFUSED:
        return QStringLiteral("An %1 hört niemand: chrony läuft nicht.\n\nsudo systemctl start chrony").arg(path);
    case ENOTSOCK:
    case EPROTOTYPE:
        return QStringLiteral("%1 ist kein Anschluss für chrony („refclock SOCK“).").arg(path);
    default:
        return QStringLiteral("chrony ist über %1 nicht erreichbar: %2")
            .arg(path, QString::fromLocal8Bit(std::strerror(error)));
    }
}

} // namespace

ChronySock::~ChronySock()
{
    close();
}

int ChronySock::connectSocket(int& error) const
{
    const QByteArray path = path_.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof(address.sun_path)) {
        error = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd == -1) {
        error = errno;
        return -1;
    }
    // A datagram socket's connect asks for write permission on the socket
    // file, so a user outside the group is refused here, before any sample.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == -1) {
        error = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

QString ChronySock::open(const QString& path)
{
    close();
    path_ = path;
    int error = 0;
    fd_ = connectSocket(error);
    if (fd_ == -1) {
        path_.clear();
        return reasonFor(error, path);
    }
    return {};
}

void ChronySock::close()
{
    if (fd_ != -1)
        ::close(fd_);
    fd_ = -1;
    path_.clear();
}

bool ChronySock::write(std::int64_t gpsUtcNs, std::int64_t pcUtcNs, bool pulse)
{
    if (path_.isEmpty())
        return false;
    if (fd_ == -1) {
        int error = 0;
        fd_ = connectSocket(error);
        if (fd_ == -1)
            return false;
    }
    const core::SockSample numbers = core::sockSample(gpsUtcNs, pcUtcNs, pulse);
    SockSample sample{};
    sample.tv.tv_sec = static_cast<time_t>(numbers.seconds);
    sample.tv.tv_usec = static_cast<suseconds_t>(numbers.microseconds);
    sample.offset = numbers.offsetSeconds;
    sample.pulse = numbers.pulse ? 1 : 0;
    sample.leap = numbers.leap;
    sample.magic = core::kSockMagic;
    if (::send(fd_, &sample, sizeof(sample), MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(sample)))
        return true;
    // chronyd restarted (its socket is a new one) or stopped: connect again
    // with the next sample. A full queue only loses this one.
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
        ::close(fd_);
        fd_ = -1;
    }
    return false;
}

} // namespace platform
