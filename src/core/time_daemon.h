#pragma once
// How the GPS time reaches the PC's time daemon: chrony's SOCK refclock (a
// datagram socket that chronyd makes and that only the group sattakt may
// write) or the NTP shared memory (SHM) that ntpd reads; the choice as the
// command line and the settings spell it, and the numbers of one SOCK sample.
#include "core/ntp_shm_sample.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// Where chronyd makes the socket for sattakt's refclock: in /run as gpsd's
// sockets are, which Debian's AppArmor profile for chronyd allows
// (/run/chrony.*.sock).
inline constexpr const char* kChronySockPath = "/run/chrony.sattakt.sock";
// A socket's path must fit sockaddr_un's 108 bytes with its closing NUL.
inline constexpr std::size_t kMaxSocketPathLength = 107;

struct TimeDaemonWay {
    enum class Kind { Sock, Shm };
    Kind kind = Kind::Sock;
    std::string socketPath = kChronySockPath; // for Sock
    int shmUnit = kFirstPublicNtpShmUnit;     // for Shm
    friend bool operator==(const TimeDaemonWay&, const TimeDaemonWay&) = default;
};

// "sock" (chrony's socket at kChronySockPath), "sock:PATH" (an absolute path),
// "shm:N" (unit N, 0 to 255); the kind in any case. Nothing for anything else.
std::optional<TimeDaemonWay> parseTimeDaemonWay(std::string_view text);
// What the settings keep, read back by parseTimeDaemonWay: "sock", "sock:/x.sock", "shm:2".
std::string timeDaemonWayText(const TimeDaemonWay& way);
// The way's name in the menu: "SOCK" (another socket: "SOCK /x.sock"), "SHM 2".
std::string timeDaemonWayName(const TimeDaemonWay& way);
// The way stored: the text this version keeps when it parses, else the unit
// an earlier version fed (they fed SHM only; given while that feed is on),
// else SOCK.
TimeDaemonWay storedTimeDaemonWay(const std::optional<std::string>& wayText, const std::optional<int>& earlierShmUnit);

// chrony's SOCK sample (struct sock_sample of its refclock_sock.c) as numbers:
// the PC clock at one moment (its timeval) and how far GPS time was ahead of
// it then (its offset). tv plus offset is the GPS time to the nanosecond.
inline constexpr std::int32_t kSockMagic = 0x534f434b;
struct SockSample {
    std::int64_t seconds = 0;      // tv_sec, rounded down, also before 1970
    std::int32_t microseconds = 0; // tv_usec, 0 to 999999
    double offsetSeconds = 0;      // GPS minus the PC clock at tv
    // The sample marks only where a second began (a pulse per second): chrony
    // takes the seconds from another source.
    bool pulse = false;
    int leap = 0; // 0: no leap second announced
};

SockSample sockSample(std::int64_t gpsUtcNs, std::int64_t pcUtcNs, bool pulse);

} // namespace core
