#include "platform/time_daemon_linux.h"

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
    if (sock_.isOpen())
        sock_.write(gpsUtcNs, pcUtcNs, pulse);
    else if (shm_.isOpen())
        shm_.write(gpsUtcNs, pcUtcNs);
}

} // namespace platform
