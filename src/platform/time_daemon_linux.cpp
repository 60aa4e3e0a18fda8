#include "platform/time_daemon_linux.h"

namespace platform {

QString TimeDaemonFeed::open()
{
    if (way_.kind == core::TimeDaemonWay::Kind::Shm)
        return shm_.open(way_.shmUnit);
    return sock_.open(QString::fromStdString(way_.socketPath));
}

void TimeDaemonFeed::close()
{
    sock_.close();
    shm_.close();
}

bool TimeDaemonFeed::isOpen() const
{
    return sock_.isOpen() || shm_.isOpen();
}

void TimeDaemonFeed::write(std::int64_t gpsUtcNs, std::int64_t pcUtcNs, bool pulse)
{
    if (sock_.isOpen())
        sock_.write(gpsUtcNs, pcUtcNs, pulse);
    else if (shm_.isOpen())
        shm_.write(gpsUtcNs, pcUtcNs);
}

} // namespace platform
