#pragma once
// The machine's clocks in nanoseconds. On Linux these are CLOCK_MONOTONIC and
// CLOCK_REALTIME themselves, so stamps taken here compare with those of any
// other process (the simulator's trace, the serial port's arrival stamps).
#include <cstdint>

namespace support {

// Never goes back and is never set; counts from an arbitrary start.
std::int64_t monotonicNs();

// The PC's clock: nanoseconds since 1970-01-01 00:00 UTC (leap seconds not
// counted); moves when the clock is set.
std::int64_t realtimeNs();

} // namespace support
