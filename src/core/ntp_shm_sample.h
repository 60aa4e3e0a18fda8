#pragma once
// The numbers of one sample for a time daemon's shared-memory reference clock
// (the "SHM" refclock ntpd, NTPsec and chrony read): which segment a unit is,
// who may write it, and how an instant is split into its fields.
#include <cstdint>
#include <optional>

namespace core {

// Unit N is the System V segment with key 0x4E545030 + N ("NTP0" + N).
inline constexpr std::int32_t kNtpShmKeyBase = 0x4E545030;
inline constexpr int kMinNtpShmUnit = 0;
// The daemons take any unit, but nobody configures more than a few.
inline constexpr int kMaxNtpShmUnit = 255;
// Units 0 and 1 are the daemons' private ones (owner only, made by the daemon
// running as root); from 2 on the segment is open to every user, so any local
// user can write a sample there.
inline constexpr int kFirstPublicNtpShmUnit = 2;

std::int32_t ntpShmKey(int unit);
// The mode sattakt creates a missing segment with: 0666 for the public units;
// none for the private ones, which only the daemon makes (a segment another
// user made first would be that user's to write).
std::optional<int> ntpShmCreateMode(int unit);
// Whether sattakt may write the segment it found: a private unit only when
// root made it and owns it; a public one always.
bool ntpShmSegmentTrusted(int unit, std::uint32_t creatorUid, std::uint32_t ownerUid);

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
