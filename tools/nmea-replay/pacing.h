#pragma once
// The clocks the simulator paces itself by: the machine's (or a test's fake),
// the receiver's clock built on them, and where in its second a burst starts.
#include "bursts.h"

#include <cstdint>
#include <random>

namespace replay {

inline constexpr std::int64_t kSecondNs = 1'000'000'000;
inline constexpr std::int64_t kMillisecondNs = 1'000'000;

// Everything the schedule knows of time. Production reads the machine's clocks
// and really sleeps; tests pass a fake that jumps to the instant asked for.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t monotonicNs() = 0;
    // The PC's clock, which stands for GPS time.
    virtual std::int64_t realtimeNs() = 0;
    // Returns at `monotonicNs` (at once when that has passed); false when the
    // simulator is to stop.
    virtual bool sleepUntil(std::int64_t monotonicNs) = 0;
};

// CLOCK_MONOTONIC and CLOCK_REALTIME. After stopOnSignals(), SIGINT or SIGTERM
// ends every sleep, now and later, with false.
class SystemClock : public Clock {
public:
    static void stopOnSignals();
    std::int64_t monotonicNs() override;
    std::int64_t realtimeNs() override;
    bool sleepUntil(std::int64_t monotonicNs) override;
};

// The receiver's clock: the real-time clock, or with --fast one that runs F
// times faster from the start. Bursts are scheduled on the monotonic clock, so
// a real-time clock that is set during a sleep cannot stretch that sleep; the
// mapping between the two is taken again before every burst (resync), so the
// bursts follow the real-time clock wherever it is set.
class ReceiverClock {
public:
    ReceiverClock(Clock& clock, double fast);

    void resync();
    std::int64_t at(std::int64_t monotonicNs) const;
    std::int64_t monotonicAt(std::int64_t receiverNs) const;

private:
    void anchor();

    Clock& clock_;
    double fast_;
    std::int64_t receiver0_ = 0;
    std::int64_t monotonic0_ = 0;
};

// How long after the second it names each burst starts: the delay, give or
// take up to the jitter, evenly spread over that range in whole nanoseconds,
// and never outside its second (0 to 999 ms). The same seed gives the same
// offsets on every machine.
class BurstOffsets {
public:
    BurstOffsets(int delayMs, int jitterMs, std::uint64_t seed);
    std::int64_t next();

private:
    std::int64_t delayNs_;
    std::int64_t jitterNs_;
    std::mt19937_64 random_;
};

// The whole second at or before `ns` (ns since 1970 on the receiver's clock).
std::int64_t floorSecond(std::int64_t ns);

// The date and time of the second that holds `ns`, with the whole milliseconds into it.
UtcSecond utcSecond(std::int64_t ns);

} // namespace replay
