// Numbering the receiver's pulse against its bursts: which edge began the
// second a burst names, the polarity from the pulse's width, and when the
// pulse is not to be trusted.
#include "core/pulse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace {

using core::kNsPerMs;
using core::kNsPerSecond;
using core::kNsPerUs;
using State = core::PulseStatus::State;

// The monotonic clock at the true second that burst 0 names (12:00:00 UTC),
// and the PC's UTC clock then (a few ms off, as a PC clock is).
constexpr std::int64_t kMono0 = 500 * kNsPerSecond;
constexpr std::int64_t kUtc0 = 1'718'452'800 * kNsPerSecond + 7 * kNsPerMs;
constexpr int kSeconds = 12;

// A receiver with its pulse on DCD, and its bursts.
struct Receiver {
    int periodS = 1;       // a pulse every second, or every second second
    int widthMs = 100;     // how long the pulse lasts; 1000 with a period of 2: a square wave
    bool inverted = false; // the pulse clears DCD (RS-232 levels, or the receiver's choice)
    int burstDelayMs = 250;
    std::optional<int> toldDelayMs;       // the receiver's delay as the timing has it
    std::int64_t jitterNs = 0;            // each edge seen up to this early or late
    std::set<int> missed;                 // seconds whose edge the reader missed
    std::set<int> glitched;               // seconds with a short glitch 3 ms after the edge
    std::set<int> counted2;               // seconds whose edge the driver counted twice
    std::map<int, std::int64_t> seenLate; // seconds whose edge the reader stamped this much late (a busy PC)
    std::int64_t bridgeDelayNs = 0;       // what the bridge adds to every edge
};

// The same scatter on every run: -jitter to +jitter.
std::int64_t wobble(int second, std::int64_t jitterNs)
{
    if (jitterNs == 0)
        return 0;
    const auto r = static_cast<std::int64_t>((static_cast<std::uint64_t>(second) * 2654435761u) % 2001) - 1000;
    return r * jitterNs / 1000;
}

core::Burst burstOf(const Receiver& r, int second)
{
    return {kMono0 + second * kNsPerSecond + r.burstDelayMs * kNsPerMs, 12 * 3'600'000 + second * 1000, true};
}

// Feeds the edges and bursts of `seconds` seconds, in the order they came; the time of the last thing fed.
std::int64_t run(core::PulseNumbering& numbering, const Receiver& r, int seconds = kSeconds)
{
    numbering.setBridgeDelayNs(r.bridgeDelayNs);
    struct Event {
        std::int64_t at;
        std::optional<core::PulseEdge> edge;
        std::optional<core::Burst> burst;
    };
    std::vector<Event> events;
    const auto edge = [&](std::int64_t at, bool pulseOn, int transitions) {
        const std::int64_t seen = at + r.bridgeDelayNs;
        events.push_back({seen, core::PulseEdge{seen, kUtc0 + (seen - kMono0), pulseOn != r.inverted, transitions, 0},
                          std::nullopt});
    };
    for (int s = 0; s < seconds; ++s) {
        if (s % r.periodS == 0 && !r.missed.contains(s)) {
            const std::int64_t on = kMono0 + s * kNsPerSecond + wobble(s, r.jitterNs);
            edge(on + (r.seenLate.contains(s) ? r.seenLate.at(s) : 0), true, r.counted2.contains(s) ? 2 : 1);
            if (r.glitched.contains(s)) {
                edge(on + 3 * kNsPerMs, false, 1);
                edge(on + 3 * kNsPerMs + 200 * kNsPerUs, true, 1);
            }
            edge(on + r.widthMs * kNsPerMs, false, 1);
        }
        events.push_back({burstOf(r, s).startNs + 150 * kNsPerMs, std::nullopt, burstOf(r, s)});
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
    for (const Event& e : events) {
        if (e.edge)
            numbering.edge(*e.edge);
        if (e.burst)
            numbering.burst(*e.burst);
    }
    return events.back().at;
}

std::optional<std::int64_t> delayNs(const Receiver& r)
{
    if (!r.toldDelayMs)
        return std::nullopt;
    return *r.toldDelayMs * kNsPerMs;
}

TEST(PulseNumbering, WhichEdgeBeganTheNamedSecond)
{
    const auto with = [](auto change) {
        Receiver r;
        change(r);
        return r;
    };
    const struct {
        const char* what;
        Receiver receiver;
        State state;
        // The last burst's second: where its edge lies from the true second (nothing: no edge, the burst serves).
        std::optional<std::int64_t> lastEdgeNs;
        // Another second looked at, and its edge.
        int other = 0;
        std::optional<std::int64_t> otherEdgeNs = std::nullopt;
    } rows[] = {
        {"edge before the burst, no delay known", Receiver{}, State::Steady, 0, 5, 0},
        {"burst 0.1 s late", with([](Receiver& r) { r.burstDelayMs = 100; }), State::Steady, 0},
        {"burst 0.5 s late, delay told", with([](Receiver& r) { r.burstDelayMs = r.toldDelayMs.emplace(500); }),
         State::Steady, 0},
        {"burst 0.9 s late", with([](Receiver& r) { r.burstDelayMs = 900; }), State::Steady, 0, 3, 0},
        {"burst 0.9 s late, delay told 0.85 s", with([](Receiver& r) {
             r.burstDelayMs = 900;
             r.toldDelayMs = 850;
         }),
         State::Steady, 0},
        {"a missed edge: that second takes the burst", with([](Receiver& r) { r.missed = {7}; }), State::Steady, 0, 7,
         std::nullopt},
        {"the driver counted two: no edge", with([](Receiver& r) { r.counted2 = {6}; }), State::Steady, 0, 6,
         std::nullopt},
        {"a doubled edge: neither begins the second", with([](Receiver& r) { r.glitched = {8}; }), State::Steady, 0, 8,
         std::nullopt},
        {"a glitch in the newest second does not take over", with([](Receiver& r) { r.glitched = {11}; }),
         State::Steady, std::nullopt, 10, 0},
        {"inverted: the clearing edge is on time", with([](Receiver& r) { r.inverted = true; }), State::Steady, 0},
        {"an edge seen 0.5 ms late: its second begins on the line", with([](Receiver& r) {
             r.seenLate = {{11, 500 * kNsPerUs}, {9, 300 * kNsPerUs}};
         }),
         State::Steady, 0, 9, 0},
        {"0.5 Hz square wave: every edge on time", with([](Receiver& r) {
             r.periodS = 2;
             r.widthMs = 1000;
         }),
         State::Steady, 0, 4, 0},
        {"0.5 Hz pulse: no second's edge", with([](Receiver& r) { r.periodS = 2; }), State::NotEverySecond,
         std::nullopt},
        {"20 µs jitter", with([](Receiver& r) { r.jitterNs = 20 * kNsPerUs; }), State::Steady, wobble(11, 20'000)},
        {"3 ms jitter is no better than the bursts", with([](Receiver& r) { r.jitterNs = 3 * kNsPerMs; }),
         State::Scattered, std::nullopt},
        {"bursts 600 ms after the edge, delay told 250 ms", with([](Receiver& r) {
             r.burstDelayMs = 600;
             r.toldDelayMs = 250;
         }),
         State::Disagrees, std::nullopt},
        {"an FTDI bridge's delay taken off", with([](Receiver& r) { r.bridgeDelayNs = 200 * kNsPerUs; }), State::Steady,
         0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        core::PulseNumbering numbering;
        const std::int64_t now = run(numbering, row.receiver);
        const auto delay = delayNs(row.receiver);
        const core::PulseStatus status = numbering.status(now, delay);
        EXPECT_EQ(status.state, row.state);
        const auto expect = [&](int second, std::optional<std::int64_t> edgeNs) {
            SCOPED_TRACE(second);
            const auto start = numbering.secondStart(burstOf(row.receiver, second), now, delay);
            ASSERT_EQ(start.has_value(), edgeNs.has_value());
            if (!start)
                return;
            const std::int64_t trueSecond = kMono0 + second * kNsPerSecond;
            EXPECT_EQ(start->monotonicNs - trueSecond, *edgeNs);
            EXPECT_EQ(start->utcNs - start->monotonicNs, kUtc0 - kMono0) << "both clocks at one moment";
        };
        expect(kSeconds - 1, row.lastEdgeNs);
        if (row.other)
            expect(row.other, row.otherEdgeNs);
    }
}

TEST(PulseNumbering, WidthScatterAndTheReceiversDelayAsThePulseSeesThem)
{
    Receiver r;
    r.jitterNs = 20 * kNsPerUs;
    r.widthMs = 200;
    core::PulseNumbering numbering;
    const std::int64_t now = run(numbering, r, 20);
    const core::PulseStatus status = numbering.status(now, std::nullopt);
    EXPECT_EQ(status.state, State::Steady);
    ASSERT_TRUE(status.widthNs);
    EXPECT_NEAR(static_cast<double>(*status.widthNs), 200.0 * kNsPerMs, 50.0 * kNsPerUs);
    // Even spread over +-20 µs: about 11.5 µs RMS.
    EXPECT_GT(status.scatterNs, 6 * kNsPerUs);
    EXPECT_LT(status.scatterNs, 20 * kNsPerUs);
    ASSERT_TRUE(status.burstAfterEdgeNs);
    EXPECT_NEAR(static_cast<double>(*status.burstAfterEdgeNs), 250.0 * kNsPerMs, 50.0 * kNsPerUs);
}

TEST(PulseNumbering, SettlesFirstThenGoesMissingWhenTheEdgesStop)
{
    Receiver r;
    core::PulseNumbering numbering;
    EXPECT_EQ(numbering.status(kMono0, std::nullopt).state, State::None);
    std::int64_t now = run(numbering, r, 3);
    EXPECT_EQ(numbering.status(now, std::nullopt).state, State::Settling) << "three seconds are not yet steady";
    EXPECT_FALSE(numbering.secondStart(burstOf(r, 2), now, std::nullopt));
    // They were stray changes, never a pulse: once they stop, nothing is said of them.
    EXPECT_EQ(numbering.status(now + core::PulseNumbering::kMissingNs + kNsPerSecond, std::nullopt).state, State::None);
    numbering.reset();
    now = run(numbering, r, 8);
    EXPECT_EQ(numbering.status(now, std::nullopt).state, State::Steady);
    // The receiver lost its fix, or the cable came loose: no edge since.
    const std::int64_t later = kMono0 + 7 * kNsPerSecond + core::PulseNumbering::kMissingNs + kNsPerMs;
    EXPECT_EQ(numbering.status(later, std::nullopt).state, State::Missing);
    EXPECT_FALSE(numbering.secondStart(burstOf(r, 7), later, std::nullopt));
}

TEST(PulseNumbering, AFastReceiversBurstsFindTheirWholeSecondsEdge)
{
    // Ten bursts a second, each 250 ms after the tenth it names: all belong to that second's edge.
    for (const std::optional<int> delayMs : {std::optional<int>{}, std::optional<int>{250}}) {
        Receiver r;
        core::PulseNumbering numbering;
        const std::int64_t now = run(numbering, r);
        for (int tenth = 0; tenth < 10; ++tenth) {
            SCOPED_TRACE(tenth);
            const core::Burst b{kMono0 + 10 * kNsPerSecond + (100 * tenth + 250) * kNsPerMs,
                                12 * 3'600'000 + 10'000 + 100 * tenth, true};
            numbering.burst(b);
            const auto delay = delayMs ? std::optional<std::int64_t>(*delayMs * kNsPerMs) : std::nullopt;
            const auto start = numbering.secondStart(b, now, delay);
            ASSERT_TRUE(start);
            EXPECT_EQ(start->monotonicNs, kMono0 + 10 * kNsPerSecond);
            EXPECT_EQ(numbering.status(now, delay).state, State::Steady);
        }
    }
    EXPECT_EQ(core::fractionMs(12 * 3'600'000 + 300), 300);
    EXPECT_EQ(core::fractionMs(-700), 300) << "before midnight";
}

TEST(PulseNumbering, BurstsOfAFullLineNumberNothing)
{
    Receiver r;
    core::PulseNumbering numbering;
    const std::int64_t now = run(numbering, r);
    core::Burst queued = burstOf(r, kSeconds - 1);
    queued.afterGap = false;
    EXPECT_FALSE(numbering.secondStart(queued, now, std::nullopt));
}

TEST(PulseBridge, TheChipsKnownByTheirUsbVendor)
{
    EXPECT_EQ(core::pulseBridgeFor(0x0403), (core::PulseBridge{"FTDI", 200 * kNsPerUs}));
    EXPECT_EQ(core::pulseBridgeFor(0x067b).chip, "PL2303");
    EXPECT_EQ(core::pulseBridgeFor(0x067b).reportingDelayNs, 0);
    EXPECT_EQ(core::pulseBridgeFor(0x1546), core::PulseBridge{}) << "a receiver's own USB (u-blox)";
    EXPECT_EQ(core::pulseBridgeFor(std::nullopt), core::PulseBridge{}) << "a UART";
}

} // namespace
