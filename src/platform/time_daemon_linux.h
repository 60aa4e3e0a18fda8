#pragma once
// The PC's time daemon fed one way at a time, as the menu and the command line
// switch it: chrony's socket (SOCK) or the NTP shared memory (SHM).
#include "core/time_daemon.h"
#include "platform/chrony_sock_linux.h"
#include "platform/ntp_shm_linux.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

class QSettings;

namespace platform {

// The menu's choice as the settings keep it: the way ("Zeitdienst/weg") and
// whether the feed is on ("Zeitdienst/an"). Earlier versions kept only an SHM
// unit ("Zeitdienst/einheit"); it counts while their feed is on, since they
// stored it on every switch, also off again.
struct StoredTimeDaemon {
    core::TimeDaemonWay way;
    bool on = false;
};
StoredTimeDaemon storedTimeDaemon(const QSettings& settings);
// Keeps the way, and whether the feed is on when given.
void storeTimeDaemon(QSettings& settings, const core::TimeDaemonWay& way, std::optional<bool> on);

class TimeDaemonFeed {
public:
    explicit TimeDaemonFeed(core::TimeDaemonWay way)
        : way_(std::move(way))
    { }

    const core::TimeDaemonWay& way() const { return way_; }
    // Empty on success, else the reason in German.
    QString open();
    void close();
    bool isOpen() const;
    // One sample, GPS time and the PC clock at one moment (ns since 1970 UTC);
    // `pulse`: the receiver's pulse marked that moment (SHM: a finer
    // precision; SOCK: chrony's pulse flag, while the PC clock is synchronised).
    void write(std::int64_t gpsUtcNs, std::int64_t pcUtcNs, bool pulse = false);

private:
    core::TimeDaemonWay way_;
    ChronySock sock_;
    NtpShm shm_;
};

} // namespace platform
