#pragma once
// Time units and the integer arithmetic on them, in one place: every span in
// sattakt is a whole number of ns or ms on one of two scales (the monotonic
// clock, UTC since 1970), and these are the rules for dividing, rounding,
// splitting and averaging them.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace core {

inline constexpr std::int64_t kNsPerUs = 1'000;
inline constexpr std::int64_t kNsPerMs = 1'000'000;
inline constexpr std::int64_t kNsPerSecond = 1'000'000'000;
inline constexpr std::int64_t kNsPerDay = 86'400 * kNsPerSecond;
inline constexpr std::int64_t kMsPerSecond = 1'000;
inline constexpr std::int64_t kMsPerMinute = 60 * kMsPerSecond;
inline constexpr std::int64_t kMsPerHour = 60 * kMsPerMinute;
inline constexpr std::int64_t kMsPerDay = 24 * kMsPerHour;

constexpr std::int64_t msToNs(std::int64_t ms)
{
    return ms * kNsPerMs;
}

// 10 bits a byte on an 8N1 line: start, eight data bits, stop.
constexpr std::int64_t byteTimeNs(int baud)
{
    return 10 * kNsPerSecond / baud;
}

// a / b rounded down, also for negative a (instants before 1970, offsets
// behind); b > 0.
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Two roundings, on purpose. An instant rounds its halves up (towards later),
// the same on either side of 1970, so that rounding commutes with adding whole
// units: the instant a burst names and the instant carried on from it agree.
// A span that is shown or stored (an offset, a delay) rounds its halves away
// from zero, so that +x and -x read alike.
constexpr std::int64_t roundHalfUp(std::int64_t value, std::int64_t unit)
{
    const std::int64_t q = floorDiv(value, unit);
    return value - q * unit >= unit - unit / 2 ? q + 1 : q;
}

constexpr std::int64_t roundHalfAwayFromZero(std::int64_t value, std::int64_t unit)
{
    // On quotient and rest, so that no sum can leave 64 bits.
    const std::int64_t q = value / unit;
    const std::int64_t rest = value % unit;
    if (rest >= 0)
        return rest >= unit - unit / 2 ? q + 1 : q;
    return -rest >= unit - unit / 2 ? q - 1 : q;
}

// An instant (ns) to the nearest millisecond.
constexpr std::int64_t nearestMs(std::int64_t ns)
{
    return roundHalfUp(ns, kNsPerMs);
}

// An instant as whole seconds (rounded down, also before 1970) and the ns
// into that second (0 to 999'999'999), as clock_settime and the time daemon's
// sample take it.
struct SecondsAndNs {
    std::int64_t seconds = 0;
    std::int64_t ns = 0;
};

constexpr SecondsAndNs splitSeconds(std::int64_t ns)
{
    const std::int64_t seconds = floorDiv(ns, kNsPerSecond);
    return {seconds, ns - seconds * kNsPerSecond};
}

// Two medians, on purpose. Where the median stands for where something
// happened (the phase of burst starts, a receiver's delay) it is a sample that
// occurred: for an even count the upper of the middle two, so that a window
// holding two clusters of equal size follows one of them, never a phantom
// between. Where it is an estimate to act on (keeping's offset from a few
// samples) it is the mean of the middle two (rounded down), without overflow.
// Empty: 0.
inline std::int64_t medianSample(std::vector<std::int64_t> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

inline std::int64_t median(std::vector<std::int64_t> values)
{
    if (values.empty())
        return 0;
    const std::size_t mid = values.size() / 2;
    const std::int64_t upper = medianSample(values);
    if (values.size() % 2 != 0)
        return upper;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid - 1), values.end());
    const std::int64_t lower = values[mid - 1];
    return lower + floorDiv(upper - lower, 2);
}

} // namespace core
