#pragma once
// The numbers of one sample for a time daemon's shared-memory reference clock
// (the "SHM" refclock ntpd, NTPsec and chrony read): which segment a unit is,
// who may write it, and how an instant is split into its fields.
#include <cstdint>

namespace core {

// Unit N is the System V segment with key 0x4E545030 + N ("NTP0" + N).
inline constexpr std::int32_t kNtpShmKeyBase = 0x4E545030;
inline constexpr int kMinNtpShmUnit = 0;
// The daemons take any unit, but nobody configures more than a few.
inline constexpr int kMaxNtpShmUnit = 255;
// Units 0 and 1 are the daemons' private ones (owner only, the daemon runs as
// root); from 2 on the segment is open to every user.
inline constexpr int kFirstPublicNtpShmUnit = 2;

std::int32_t ntpShmKey(int unit);
// 0600 for the private units, 0666 for the public ones.
int ntpShmPermissions(int unit);

// An instant as the segment carries it: whole seconds since 1970 (rounded
// down, also before 1970) and the rest both in micro- and nanoseconds; a
// reader takes the nanoseconds only when they agree with the microseconds.
struct NtpShmStamp {
    std::int64_t seconds = 0;
    std::int32_t microseconds = 0;
    std::int32_t nanoseconds = 0;
    friend bool operator==(const NtpShmStamp&, const NtpShmStamp&) = default;
};

NtpShmStamp ntpShmStamp(std::int64_t utcNs);

// The daemon's estimate of one sample's precision as a power of two seconds:
// a second found from the start of a serial burst, steadied over many bursts,
// is good to a few milliseconds (2^-8 s = 3.9 ms).
inline constexpr int kNtpShmPrecision = -8;
// A second from the receiver's pulse on DCD is good to the tenth of a ms a
// USB bridge leaves (2^-13 s = 0.12 ms); a UART does better still.
inline constexpr int kNtpShmPulsePrecision = -13;

} // namespace core
