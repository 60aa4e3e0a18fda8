#include "platform/time_daemon_linux.h"

#include "platform/clock_sync.h"

#include <QSettings>

#include <string>

namespace platform {

namespace {

const QString kOnKey = QStringLiteral("Zeitdienst/an");
const QString kWayKey = QStringLiteral("Zeitdienst/weg");
const QString kEarlierUnitKey = QStringLiteral("Zeitdienst/einheit");

} // namespace

StoredTimeDaemon storedTimeDaemon(const QSettings& settings)
{
    StoredTimeDaemon stored;
    stored.on = settings.value(kOnKey, false).toBool();
    std::optional<std::string> wayText;
    if (settings.contains(kWayKey))
        wayText = settings.value(kWayKey).toString().toStdString();
    std::optional<int> earlierUnit;
    bool ok = false;
    if (const int unit = settings.value(kEarlierUnitKey).toInt(&ok); ok && stored.on)
        earlierUnit = unit;
    stored.way = core::storedTimeDaemonWay(wayText, earlierUnit);
    return stored;
}

void storeTimeDaemon(QSettings& settings, const core::TimeDaemonWay& way, std::optional<bool> on)
{
    settings.setValue(kWayKey, QString::fromStdString(core::timeDaemonWayText(way)));
    if (on)
        settings.setValue(kOnKey, *on);
    settings.sync();
}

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
    if (sock_.isOpen()) {
        // chrony takes a pulse's seconds from its own clock and drops every
        // pulse while that is not synchronised: a PC whose one source is this
        // program would never be. Until then the sample goes whole; its
        // seconds are the receiver's, numbered by its sentences.
        sock_.write(gpsUtcNs, pcUtcNs, pulse && pcClockSynchronised());
    } else if (shm_.isOpen()) {
        shm_.write(gpsUtcNs, pcUtcNs, pulse);
    }
}

} // namespace platform
