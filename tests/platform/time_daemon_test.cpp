// The time daemon's choice in the settings: what this version keeps, read
// back, and what earlier versions left there.
#include "platform/time_daemon_linux.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

core::TimeDaemonWay way(const char* text)
{
    return core::parseTimeDaemonWay(text).value();
}

TEST(TimeDaemonSettings, ReadsThisVersionsChoiceAndAnEarlierOnes)
{
    const struct {
        std::map<QString, QVariant> stored;
        core::TimeDaemonWay way;
        bool on;
    } rows[] = {
        {{}, way("sock"), false},                                                       // never chosen
        {{{"Zeitdienst/an", true}, {"Zeitdienst/einheit", 2}}, way("shm:2"), true},     // an earlier version fed unit 2
        {{{"Zeitdienst/an", "true"}, {"Zeitdienst/einheit", "5"}}, way("shm:5"), true}, // as an ini file reads back
        {{{"Zeitdienst/an", false}, {"Zeitdienst/einheit", 2}}, way("sock"), false}, // switched on once and off again
        {{{"Zeitdienst/an", true}, {"Zeitdienst/einheit", "zwei"}}, way("sock"), true},
        {{{"Zeitdienst/an", true}, {"Zeitdienst/weg", "sock"}, {"Zeitdienst/einheit", 2}}, way("sock"), true},
        {{{"Zeitdienst/weg", "shm:7"}}, way("shm:7"), false},
        {{{"Zeitdienst/an", true}, {"Zeitdienst/weg", "kaputt"}, {"Zeitdienst/einheit", 3}}, way("shm:3"), true},
    };
    for (const auto& r : rows) {
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("sattakt.ini")), QSettings::IniFormat);
        for (const auto& [key, value] : r.stored)
            settings.setValue(key, value);
        const platform::StoredTimeDaemon stored = platform::storedTimeDaemon(settings);
        EXPECT_EQ(stored.way, r.way) << core::timeDaemonWayText(r.way);
        EXPECT_EQ(stored.on, r.on) << core::timeDaemonWayText(r.way);
    }
}

TEST(TimeDaemonSettings, KeepsTheChoiceForTheNextStart)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("sattakt.ini"));
    {
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(QStringLiteral("Zeitdienst/einheit"), 2); // left by an earlier version
        platform::storeTimeDaemon(settings, way("sock:/tmp/x.sock"), true);
    }
    {
        QSettings settings(file, QSettings::IniFormat);
        EXPECT_EQ(platform::storedTimeDaemon(settings).way, way("sock:/tmp/x.sock"));
        EXPECT_TRUE(platform::storedTimeDaemon(settings).on);
        // A way given on the command line: kept, the switch left as it is.
        platform::storeTimeDaemon(settings, way("shm:4"), std::nullopt);
    }
    QSettings settings(file, QSettings::IniFormat);
    EXPECT_EQ(platform::storedTimeDaemon(settings).way, way("shm:4"));
    EXPECT_TRUE(platform::storedTimeDaemon(settings).on);
}

} // namespace
