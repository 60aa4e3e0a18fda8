// Looking at the DCD line (Windows beside QSerialPort): a simulated line and
// clock, each look taking a few µs and each pause ending up to a millisecond
// late, as the PC's timer does.
#include "core/dcd_polling.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

using core::kNsPerMs;
using core::kNsPerSecond;
using core::kNsPerUs;

constexpr std::int64_t kLookTakesNs = 3 * kNsPerUs;
constexpr std::int64_t kUtcMinusMonotonic = 1'718'452'800 * kNsPerSecond;

struct Simulation {
    std::int64_t nowNs = 50 * kNsPerSecond;
    core::DcdPolling polling;
    std::vector<core::PulseEdge> edges;
    std::int64_t lookingNs = 0; // spent in looks without pause
    std::int64_t looks = 0;
    std::function<bool(std::int64_t)> level;

    void runFor(std::int64_t spanNs)
    {
        const std::int64_t end = nowNs + spanNs;
        while (nowNs < end) {
            const std::int64_t before = nowNs;
            const bool dcd = level(nowNs + kLookTakesNs / 2);
            nowNs += kLookTakesNs;
            ++looks;
            if (const auto edge = polling.look(dcd, before, nowNs, nowNs + kUtcMinusMonotonic))
                edges.push_back(*edge);
            // What the platform does with it: pauses of whole ms, each ending up to 1 ms late.
            const std::int64_t pause = polling.pauseNs(nowNs) / kNsPerMs * kNsPerMs;
            if (pause == 0)
                lookingNs += kLookTakesNs;
            else
                nowNs += pause + (looks * 7919 % 1000) * kNsPerUs;
        }
    }
};

// A pulse of 100 ms at `phaseNs` into each second.
std::function<bool(std::int64_t)> pulse(std::int64_t phaseNs)
{
    return [phaseNs](std::int64_t t) { return (t - phaseNs) % kNsPerSecond < 100 * kNsPerMs; };
}

TEST(DcdPolling, EdgesFoundByTheMillisecondThenToWithinAFewMicroseconds)
{
    Simulation sim;
    const std::int64_t phase = 400 * kNsPerMs + 123 * kNsPerUs;
    sim.level = pulse(phase);
    sim.runFor(30 * kNsPerSecond);
    ASSERT_GE(sim.edges.size(), 58u);
    // The first edges are found by the millisecond, all later ones to within two looks.
    for (std::size_t i = 0; i < sim.edges.size(); ++i) {
        const core::PulseEdge& e = sim.edges[i];
        const std::int64_t truth = (e.monotonicNs - phase + kNsPerSecond / 2) / kNsPerSecond * kNsPerSecond + phase
                                   + (e.asserted ? 0 : 100 * kNsPerMs);
        SCOPED_TRACE(i);
        EXPECT_LE(std::abs(e.monotonicNs - truth), std::max(e.uncertaintyNs, kLookTakesNs));
        EXPECT_EQ(e.utcNs - e.monotonicNs, kUtcMinusMonotonic) << "both clocks at one moment";
        if (i >= 4) {
            EXPECT_LE(e.uncertaintyNs, 2 * kLookTakesNs);
            EXPECT_LE(e.uncertaintyNs, core::PulseNumbering::kFineNs) << "fine enough to begin a second";
        }
    }
    // Two windows of 3 ms a second: well under 1 % of one core.
    EXPECT_LT(sim.lookingNs, 30 * kNsPerSecond / 100);
    EXPECT_TRUE(sim.polling.following(sim.nowNs));
}

TEST(DcdPolling, AnEdgeOffItsTimeIsFoundAgainAndALineWithoutPulseIsLeftAlone)
{
    Simulation sim;
    std::int64_t phase = 200 * kNsPerMs;
    sim.level = [&phase](std::int64_t t) { return pulse(phase)(t); };
    sim.runFor(10 * kNsPerSecond);
    // The receiver restarts its pulse 30 ms later in the second.
    phase += 30 * kNsPerMs;
    const std::size_t before = sim.edges.size();
    sim.runFor(5 * kNsPerSecond);
    ASSERT_GE(sim.edges.size(), before + 8);
    EXPECT_LE(sim.edges[before].uncertaintyNs, core::DcdPolling::kLookNs) << "found by the millisecond";
    EXPECT_LE(sim.edges.back().uncertaintyNs, 2 * kLookTakesNs) << "then followed closely";

    // The pulse stops: after a while the line is looked at rarely.
    sim.level = [](std::int64_t) { return false; };
    sim.runFor(11 * kNsPerSecond);
    EXPECT_FALSE(sim.polling.following(sim.nowNs));
    EXPECT_EQ(sim.polling.pauseNs(sim.nowNs), core::DcdPolling::kIdleLookNs);
    const std::int64_t looks = sim.looks;
    sim.runFor(10 * kNsPerSecond);
    EXPECT_LE(sim.looks - looks, 10 * kNsPerSecond / core::DcdPolling::kIdleLookNs + 1);
}

} // namespace
