#pragma once
// Whether the PC clock itself is right, so that a receiver's delay can be
// measured against it.

namespace platform {

// Linux: the kernel's time keeping is synchronised (by NTP or the like): no
// error state and a maximum error of at most kMaxErrorUs. Windows: never; the
// delay is not measured there.
bool pcClockSynchronised();

inline constexpr long kMaxErrorUs = 20'000;

// The decision from what ntp_adjtime reports: its result, the status bits and
// the maximum error in µs.
bool synchronisedFrom(int result, int status, long maxErrorUs);

} // namespace platform
