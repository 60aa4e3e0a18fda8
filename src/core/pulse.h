#pragma once
// The receiver's pulse (PPS) on the DCD line as the second's edge. A
// receiver that wires its pulse to DCD marks the true second to well under a
// microsecond; through a serial port the PC sees the change a few µs (a UART)
// to a few tenths of a ms (a USB bridge) later, far closer than any burst of
// sentences. The pulse names no second: the bursts number it. This keeps the
// edges the platform's reader saw, finds which of them are on time (the
// pulse's polarity from its width), how steadily they come, and which edge
// began the second a burst names, given the receiver's delay told or measured,
// or learnt from the edges themselves; and it says when the pulse cannot be
// trusted, so that the burst start serves again.
#include "core/burst.h"
#include "core/units.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

namespace core {

// One change of the DCD line, as the platform's reader saw it.
struct PulseEdge {
    std::int64_t monotonicNs = 0; // when it was seen, on the window's monotonic clock
    std::int64_t utcNs = 0;       // the PC's clock (UTC, ns since 1970) at the same moment
    bool asserted = false;        // the line's level after it
    // Changes the driver counted for this report: exactly one is an edge. Two
    // or more are a missed or doubled edge whose time belongs to none of them.
    int transitions = 1;
    // Half the span the change is known to lie in, for a reader that looks at
    // the line now and then; 0 for one the driver wakes.
    std::int64_t uncertaintyNs = 0;
    friend bool operator==(const PulseEdge&, const PulseEdge&) = default;
};

// The USB serial bridge between receiver and PC, by its USB vendor: it hands
// over a DCD change this much later than it came (published figures; none
// where nothing is published). No chip: a UART, or nothing known.
struct PulseBridge {
    std::string_view chip;
    std::int64_t reportingDelayNs = 0;
    friend bool operator==(const PulseBridge&, const PulseBridge&) = default;
};
PulseBridge pulseBridgeFor(std::optional<std::uint16_t> usbVendor);

// What the platform can tell about the DCD line of the port.
enum class PulseLine {
    None,      // no port open, or nothing watches the line
    Watched,   // the driver reports DCD changes: edges come when a pulse is there
    NoDcd,     // the driver cannot report DCD changes (cdc_acm; cp210x without TIOCMIWAIT)
    Unreadable // the line could be watched, but reading it failed since
};

struct PulseStatus {
    enum class State {
        None,           // no edge since the watch began, or a few that never were a pulse and stopped
        Settling,       // edges, but not yet enough of them once a second
        Steady,         // on-time edges once a second, close together, agreeing with the bursts
        Missing,        // the edges stopped
        Scattered,      // they come, but scatter more than kMaxScatterNs
        NotEverySecond, // they come every second or third second only
        Disagrees,      // they do not fit the bursts as the receiver's delay has them
    };
    State state = State::None;
    // The on-time edges' scatter about a straight line (RMS), once three are known.
    std::int64_t scatterNs = 0;
    // How long the pulse lasts, once seen; nothing for a square wave whose every edge is on time.
    std::optional<std::int64_t> widthNs;
    // How long after its edge the newest burst began: the receiver's delay as the pulse sees it.
    std::optional<std::int64_t> burstAfterEdgeNs;
    friend bool operator==(const PulseStatus&, const PulseStatus&) = default;
};

// The ms a named time of day lies past its whole second: 300 for a 10 Hz
// receiver's 12:00:00.300; the pulse marks only the whole second.
std::int64_t fractionMs(std::int64_t timeOfDayMs);

class PulseNumbering {
public:
    // Edges of both kinds kept: at 1 Hz half a minute.
    static constexpr std::size_t kEdges = 64;
    static constexpr std::size_t kBursts = 8;
    // Edges older than this say nothing about the present.
    static constexpr std::int64_t kMemoryNs = 32 * kNsPerSecond;
    // An on-time edge lies a whole number of seconds after another, give or
    // take this: the PC's clock runs a few hundred ppm off at most, and a
    // bridge's jitter is far smaller. Other edges are glitches.
    static constexpr std::int64_t kSecondToleranceNs = 20 * kNsPerMs;
    // A pulse scattering more than this is no better than the bursts.
    static constexpr std::int64_t kMaxScatterNs = 1 * kNsPerMs;
    // Of the last kSteadySpan seconds up to the newest edge, this many must have their edge.
    static constexpr int kSteadySpan = 5;
    static constexpr int kSteadyEdges = 4;
    // Seconds the scatter is taken over.
    static constexpr int kScatterSpan = 16;
    // With this many edges in the line, one more than five times their usual
    // distance from it (and at least kOffLineNs) was seen late: the line
    // places its second instead.
    static constexpr std::size_t kOffLineFit = 6;
    static constexpr std::int64_t kOffLineNs = 50 * kNsPerUs;
    // No on-time edge for this long: the pulse is missing.
    static constexpr std::int64_t kMissingNs = 2500 * kNsPerMs;
    // A burst starts within this of its edge plus the receiver's delay: the
    // wobble of a receiver's output and a bridge's hold, with room.
    static constexpr std::int64_t kAgreeNs = 100 * kNsPerMs;
    // Without a delay, a burst is taken to start from a little before its
    // edge (noise of the stamps) to a second after it.
    static constexpr std::int64_t kEarlyNs = 20 * kNsPerMs;
    // An edge known to within this can begin a second; a rougher one serves for the polarity only.
    static constexpr std::int64_t kFineNs = 100 * kNsPerUs;

    void reset();
    // The bridge's reporting delay, taken off every edge's stamps.
    void setBridgeDelayNs(std::int64_t ns) { bridgeDelayNs_ = ns; }
    void edge(const PulseEdge& edge);
    // A burst whose start was seen after a quiet gap.
    void burst(const Burst& burst);

    // `receiverDelayNs`: the delay told or measured, nothing when none is known.
    PulseStatus status(std::int64_t nowNs, std::optional<std::int64_t> receiverDelayNs) const;
    // The edge that began the whole second `burst` names, its stamps less
    // the bridge's delay: only while the pulse is steady, the burst agrees
    // with it and that second's own edge was seen whole.
    std::optional<PulseEdge> secondStart(const Burst& burst, std::int64_t nowNs,
                                         std::optional<std::int64_t> receiverDelayNs) const;

private:
    struct Analysis;
    Analysis analyse(std::int64_t nowNs, std::optional<std::int64_t> receiverDelayNs) const;

    std::deque<PulseEdge> edges_;
    std::deque<Burst> bursts_;
    std::int64_t bridgeDelayNs_ = 0;
    // The edges were steady once since the reset: when they stop, a pulse is missing.
    bool wasSteady_ = false;
};

} // namespace core
