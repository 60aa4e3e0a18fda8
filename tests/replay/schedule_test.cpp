// The burst schedule on a fake clock and a fake line: no real time passes.
#include "schedule.h"

#include "bursts.h"
#include "captures.h"
#include "core/burst.h"
#include "options.h"
#include "pacing.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using replay::kMillisecondNs;
using replay::kSecondNs;
using replay::Options;
using replay::Scenario;

// 2024-06-15 12:35:08.400 UTC on the PC's clock when the simulator starts.
constexpr std::int64_t kStartReal = 1'718'454'908'400'000'000;
constexpr std::int64_t kStartMono = 1'000 * kSecondNs;

// Jumps to whatever instant it is asked to sleep until, running the events due
// on the way; from `stopAt` on it tells the simulator to stop.
class FakeClock : public replay::Clock {
public:
    std::int64_t monotonicNs() override { return mono; }
    std::int64_t realtimeNs() override { return mono + realMinusMono; }
    bool sleepUntil(std::int64_t ns) override
    {
        const std::int64_t until = std::min(ns, stopAt);
        while (!events.empty() && events.begin()->first <= until) {
            auto event = events.extract(events.begin());
            mono = std::max(mono, event.key());
            event.mapped()();
        }
        mono = std::max(mono, until);
        return ns < stopAt;
    }
    // `what` happens when the PC's clock reads `realNs` (as it reads now).
    void atReal(std::int64_t realNs, std::function<void()> what) { events.emplace(realNs - realMinusMono, what); }

    std::int64_t mono = kStartMono;
    std::int64_t realMinusMono = kStartReal - kStartMono;
    std::int64_t stopAt = std::numeric_limits<std::int64_t>::max();
    std::multimap<std::int64_t, std::function<void()>> events;
};

struct ByteSent {
    std::int64_t mono;
    char byte;
    bool readerPresent; // someone had the device open
};

class FakeLine : public replay::Line {
public:
    explicit FakeLine(FakeClock& clock)
        : clock_(clock)
    { }
    std::string name() const override { return "fake"; }
    bool readerPresent() override { return present; }
    Written write(std::string_view chunk) override
    {
        EXPECT_TRUE(present || writesWithoutReader) << "written with no reader";
        EXPECT_FALSE(chunk.empty());
        if (!reading)
            return {0, false};
        writes.push_back({clock_.mono, chunk.size()});
        for (const char byte : chunk)
            bytes.push_back({clock_.mono, byte, present});
        return {chunk.size(), false};
    }
    void dropUnread() override { ++unreadDropped; }
    std::optional<int> unread() override { return unreadNow ? unreadNow() : std::nullopt; }

    std::string text() const
    {
        std::string out;
        for (const auto& b : bytes)
            out += b.byte;
        return out;
    }

    struct Chunk {
        std::int64_t mono;
        std::size_t size;
    };

    bool present = true;
    bool reading = true;
    bool writesWithoutReader = false;
    int unreadDropped = 0;
    std::function<std::optional<int>()> unreadNow;
    std::vector<ByteSent> bytes;
    std::vector<Chunk> writes;

private:
    FakeClock& clock_;
};

struct TracedLine {
    std::int64_t mono;
    std::string text;
};

// A burst as the trace tells it: when it was due, the instant it stands for,
// and its lines.
struct TracedBurst {
    std::int64_t mono;
    std::int64_t real;
    std::vector<TracedLine> lines;
};

class Simulator {
public:
    Simulator() { options.seed = 1; }

    // Runs until the replay ends (then finishes it) or the clock stops it;
    // true when it ended by itself.
    bool run(const std::vector<replay::Burst>& bursts = {})
    {
        replay::Replay replay(options, clock, line, bursts,
                              {&trace, [this](const std::string& s) { notes.push_back(s); }});
        const bool ended = replay.run();
        if (ended)
            replay.finish();
        return ended;
    }
    void runScenarioFor(Scenario scenario, std::int64_t ns)
    {
        options.scenario = scenario;
        options.now = true;
        clock.stopAt = clock.mono + ns;
        EXPECT_FALSE(run());
    }

    std::vector<TracedBurst> bursts() const
    {
        std::vector<TracedBurst> out;
        std::istringstream in(trace.str());
        std::string entry;
        while (std::getline(in, entry)) {
            const auto tab = entry.find('\t');
            const std::int64_t mono = std::stoll(entry.substr(0, tab));
            const std::string text = entry.substr(tab + 1);
            if (text.rfind("burst ", 0) == 0) {
                out.push_back({mono, std::stoll(text.substr(6)), {}});
            } else {
                EXPECT_FALSE(out.empty()) << "a line before any burst: " << entry;
                if (!out.empty())
                    out.back().lines.push_back({mono, text});
            }
        }
        return out;
    }
    std::int64_t realAt(std::int64_t mono) const { return mono + clock.realMinusMono; }

    Options options;
    FakeClock clock;
    FakeLine line{clock};
    std::ostringstream trace;
    std::vector<std::string> notes;
};

std::string hhmmss(std::int64_t realNs)
{
    const replay::UtcSecond at = replay::utcSecond(realNs);
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d", at.hour, at.minute, at.second);
    return text;
}

// The second a burst names: the time field of its first sentence, whole seconds.
std::string namedSecond(const TracedBurst& burst)
{
    EXPECT_FALSE(burst.lines.empty());
    const auto time = burst.lines.empty() ? std::nullopt : replay::sentenceTime(burst.lines.front().text);
    return time ? std::string(time->substr(0, 6)) : std::string("none");
}

std::int64_t offsetInSecond(std::int64_t realNs)
{
    return realNs - replay::floorSecond(realNs);
}

double byteNs(long baud)
{
    return 10.0 * kSecondNs / static_cast<double>(baud);
}

// ---------------------------------------------------------------- when

TEST(ReplaySchedule, EachBurstStartsAtTheSecondItNamesPlusTheDelay)
{
    for (const int delayMs : {0, 1, 250, 500, 999}) {
        SCOPED_TRACE(delayMs);
        Simulator sim;
        sim.options.delayMs = delayMs;
        sim.runScenarioFor(Scenario::Fix, 10 * kSecondNs);
        const auto bursts = sim.bursts();
        ASSERT_GE(bursts.size(), 9u);
        // The first burst is the first the receiver can still start whole.
        EXPECT_GE(sim.realAt(bursts.front().lines.front().mono), kStartReal);
        EXPECT_LT(sim.realAt(bursts.front().lines.front().mono), kStartReal + kSecondNs);
        for (std::size_t i = 0; i < bursts.size(); ++i) {
            SCOPED_TRACE(i);
            const TracedBurst& burst = bursts[i];
            const std::int64_t firstByteReal = sim.realAt(burst.lines.front().mono);
            EXPECT_EQ(offsetInSecond(firstByteReal), delayMs * kMillisecondNs);
            EXPECT_EQ(namedSecond(burst), hhmmss(firstByteReal - delayMs * kMillisecondNs));
            // The trace says when it was due and what it stands for: exactly that.
            EXPECT_EQ(burst.mono, burst.lines.front().mono);
            EXPECT_EQ(burst.real, firstByteReal);
            if (i > 0) {
                EXPECT_EQ(burst.real - bursts[i - 1].real, kSecondNs);
            }
        }
    }
}

TEST(ReplaySchedule, JitterWobblesTheStartEvenlyWithinItsRangeAndItsSecond)
{
    struct Case {
        int delayMs;
        int jitterMs;
        int lowestMs;
        int highestMs;
    };
    const Case cases[] = {
        {250, 20, 230, 270},
        {0, 20, 0, 20},      // never before the second it names
        {990, 20, 970, 999}, // never after it
        {400, 0, 400, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delayMs);
        Simulator sim;
        sim.options.delayMs = c.delayMs;
        sim.options.jitterMs = c.jitterMs;
        sim.options.seed = 7;
        sim.runScenarioFor(Scenario::NoFix, 300 * kSecondNs);
        const auto bursts = sim.bursts();
        ASSERT_GE(bursts.size(), 298u);
        std::int64_t lowest = kSecondNs;
        std::int64_t highest = 0;
        for (const auto& burst : bursts) {
            const std::int64_t real = sim.realAt(burst.lines.front().mono);
            EXPECT_EQ(namedSecond(burst), hhmmss(real));
            lowest = std::min(lowest, offsetInSecond(real));
            highest = std::max(highest, offsetInSecond(real));
        }
        EXPECT_GE(lowest, c.lowestMs * kMillisecondNs);
        EXPECT_LE(highest, c.highestMs * kMillisecondNs);
        // Spread over the range, not stuck in one place.
        const std::int64_t quarter = (c.highestMs - c.lowestMs) * kMillisecondNs / 4;
        EXPECT_LE(lowest, c.lowestMs * kMillisecondNs + quarter);
        EXPECT_GE(highest, c.highestMs * kMillisecondNs - quarter);
    }
}

TEST(ReplaySchedule, TheSameSeedGivesTheSameWobble)
{
    const auto startsWith = [](std::uint64_t seed) {
        Simulator sim;
        sim.options.delayMs = 250;
        sim.options.jitterMs = 20;
        sim.options.seed = seed;
        sim.runScenarioFor(Scenario::NoFix, 20 * kSecondNs);
        std::vector<std::int64_t> starts;
        for (const auto& burst : sim.bursts())
            starts.push_back(burst.real);
        return starts;
    };
    EXPECT_EQ(startsWith(4800), startsWith(4800));
    EXPECT_NE(startsWith(4800), startsWith(4801));
}

// What the clock benchmark runs: the fix receiver at 4800 baud, 250 ms after
// the second give or take 20 ms.
TEST(ReplaySchedule, FixReceiverAt4800BaudKeepsItsSecondsWithDelay250AndJitter20)
{
    Simulator sim;
    sim.options.delayMs = 250;
    sim.options.jitterMs = 20;
    sim.options.seed = 4800;
    sim.runScenarioFor(Scenario::Fix, 120 * kSecondNs);
    auto bursts = sim.bursts();
    bursts.pop_back(); // cut off by the end of the run
    ASSERT_GE(bursts.size(), 118u);
    const std::int64_t byte = std::llround(byteNs(4800));
    for (std::size_t i = 0; i < bursts.size(); ++i) {
        SCOPED_TRACE(i);
        const TracedBurst& burst = bursts[i];
        ASSERT_EQ(burst.lines.size(), 6u);
        EXPECT_EQ(burst.lines.front().text.rfind("$GPGGA,", 0), 0u);
        EXPECT_EQ(burst.lines.back().text.rfind("$GPRMC,", 0), 0u);
        // The RMC's "$" comes well after the burst began, as with a SiRF receiver.
        EXPECT_GT(burst.lines.back().mono - burst.lines.front().mono, 500 * kMillisecondNs);
        if (i == 0)
            continue;
        // Every second once, in order, and a quiet gap before each burst that
        // a reader can tell it by.
        EXPECT_EQ(replay::floorSecond(burst.real) - replay::floorSecond(bursts[i - 1].real), kSecondNs);
        const TracedLine& lastRmc = bursts[i - 1].lines.back();
        const std::int64_t previousEnd = lastRmc.mono + static_cast<std::int64_t>(lastRmc.text.size() + 2) * byte;
        EXPECT_GE(burst.lines.front().mono - previousEnd, 150 * kMillisecondNs);
    }
}

TEST(ReplaySchedule, ARateOfTenSendsABurstEveryTenthNamingItsOwnInstant)
{
    Simulator sim;
    sim.options.rate = 10;
    sim.options.baud = 115200;
    sim.options.delayMs = 30;
    sim.runScenarioFor(Scenario::Fix, 3 * kSecondNs);
    auto bursts = sim.bursts();
    bursts.pop_back(); // cut off by the end of the run
    ASSERT_GE(bursts.size(), 28u);
    for (std::size_t i = 0; i < bursts.size(); ++i) {
        SCOPED_TRACE(i);
        const TracedBurst& burst = bursts[i];
        const std::int64_t firstByteReal = sim.realAt(burst.lines.front().mono);
        const std::int64_t named = firstByteReal - 30 * kMillisecondNs;
        EXPECT_EQ(named % (100 * kMillisecondNs), 0);
        // Its time field: the second and the tenth it stands for.
        const auto time = replay::sentenceTime(burst.lines.back().text);
        ASSERT_TRUE(time);
        char tenth[8];
        std::snprintf(tenth, sizeof tenth, ".%03d", static_cast<int>(offsetInSecond(named) / kMillisecondNs));
        EXPECT_EQ(std::string(*time), hhmmss(named) + tenth);
        if (i > 0) {
            EXPECT_EQ(burst.real - bursts[i - 1].real, 100 * kMillisecondNs);
        }
    }
}

// ---------------------------------------------------------------- pace

TEST(ReplaySchedule, BytesFollowEachOtherAtTheLineRate)
{
    struct Case {
        long baud;
        double fast;
    };
    for (const Case c : {Case{4800, 1}, Case{115200, 1}, Case{300, 1}, Case{9600, 4}}) {
        SCOPED_TRACE(c.baud);
        SCOPED_TRACE(c.fast);
        Simulator sim;
        sim.options.baud = c.baud;
        sim.options.fast = c.fast;
        sim.runScenarioFor(Scenario::Fix, 5 * kSecondNs);
        const auto& bytes = sim.line.bytes;
        ASSERT_GT(bytes.size(), 100u);
        const double expected = byteNs(c.baud) / c.fast;
        const std::size_t perBurst = 372;
        for (std::size_t k = 0; k < bytes.size(); ++k) {
            const std::size_t first = k / perBurst * perBurst;
            const double since = static_cast<double>(bytes[k].mono - bytes[first].mono);
            ASSERT_NEAR(since, static_cast<double>(k - first) * expected, 1.0) << "byte " << k;
        }
    }
}

TEST(ReplaySchedule, FastRunsTheReceiversClockFasterDelaysIncluded)
{
    Simulator sim;
    sim.options.fast = 4;
    sim.options.delayMs = 400;
    sim.runScenarioFor(Scenario::NoFix, 5 * kSecondNs);
    const auto bursts = sim.bursts();
    ASSERT_GE(bursts.size(), 19u);
    for (std::size_t i = 1; i < bursts.size(); ++i) {
        EXPECT_EQ(bursts[i].mono - bursts[i - 1].mono, kSecondNs / 4);
        EXPECT_EQ(offsetInSecond(bursts[i].real), 400 * kMillisecondNs);
        EXPECT_EQ(namedSecond(bursts[i]), hhmmss(bursts[i].real));
    }
}

// ---------------------------------------------------------------- too long

TEST(ReplaySchedule, ABurstThatRunsPastItsSecondPushesTheNextToTheFirstSecondAfterIt)
{
    // The second burst: 768 bytes, 1.6 s at 4800 baud.
    const std::string noise = "$GPTXT," + std::string(736, 'x') + "*00\r\n";
    const std::string capture =
        "$GPRMC,120000,A*00\r\n$GPRMC,120001,A*00\r\n" + noise + "$GPRMC,120002,A*00\r\n$GPRMC,120003,A*00\r\n";
    Simulator sim;
    sim.options.now = true;
    sim.options.delayMs = 100;
    EXPECT_TRUE(sim.run(replay::groupIntoBursts(capture)));
    const auto bursts = sim.bursts();
    ASSERT_EQ(bursts.size(), 4u);
    // 12:35:09.1, 12:35:10.1 with the long line until 11.7, so not 11.1 but 12.1.
    std::vector<std::string> named;
    for (const auto& burst : bursts)
        named.push_back(namedSecond(burst));
    EXPECT_EQ(named, (std::vector<std::string>{"123509", "123510", "123512", "123513"}));
    for (const auto& burst : bursts)
        EXPECT_EQ(offsetInSecond(burst.real), 100 * kMillisecondNs);
}

TEST(ReplaySchedule, SlowLineNeverStartsABurstBeforeTheLastHasEnded)
{
    // At 300 baud every burst of this capture takes several seconds.
    Simulator sim;
    sim.options.baud = 300;
    sim.options.delayMs = 250;
    EXPECT_TRUE(sim.run(replay::groupIntoBursts(testdata::readCapture("bu353s4"))));
    const auto bursts = sim.bursts();
    ASSERT_EQ(bursts.size(), 25u);
    const auto& bytes = sim.line.bytes;
    for (std::size_t i = 0; i < bursts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(offsetInSecond(bursts[i].real), 250 * kMillisecondNs);
        if (i == 0)
            continue;
        // Starts after the last byte of the previous burst has gone out, in the
        // first second that allows it.
        const auto next =
            std::find_if(bytes.begin(), bytes.end(), [&](const ByteSent& b) { return b.mono >= bursts[i].mono; });
        ASSERT_NE(next, bytes.begin());
        const std::int64_t lastEnd = std::prev(next)->mono + std::llround(byteNs(300));
        EXPECT_GE(bursts[i].mono, lastEnd);
        EXPECT_LT(bursts[i].mono - kSecondNs, lastEnd);
    }
}

// ---------------------------------------------------------------- delivery

TEST(ReplaySchedule, TheDeliveryDecidesTheWritesNotWhereTheBurstStarts)
{
    using replay::Delivery;
    struct Case {
        const char* what;
        Delivery delivery;
        long baud;
    };
    const Case cases[] = {
        {"uart", Delivery::Uart, 4800},
        {"bridge at 4800", Delivery::Bridge, 4800},
        {"bridge at 115200", Delivery::Bridge, 115200},
        {"usb-sentence", Delivery::UsbSentence, 4800},
        {"usb-burst", Delivery::UsbBurst, 4800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Simulator sim;
        sim.options.delivery = c.delivery;
        sim.options.baud = c.baud;
        sim.options.delayMs = 250;
        sim.runScenarioFor(Scenario::Fix, 4 * kSecondNs + 800 * kMillisecondNs); // four whole bursts
        const auto bursts = sim.bursts();
        ASSERT_EQ(bursts.size(), 4u);
        const auto& bytes = sim.line.bytes;
        const auto& writes = sim.line.writes;
        const double byte = byteNs(c.baud);
        std::size_t at = 0; // the burst's first byte among all bytes
        std::size_t write = 0;
        for (const TracedBurst& burst : bursts) {
            // It stands for its second plus the delay and is due then, whatever the delivery.
            EXPECT_EQ(offsetInSecond(burst.real), 250 * kMillisecondNs);
            EXPECT_EQ(sim.realAt(burst.mono), burst.real);
            ASSERT_EQ(burst.lines.size(), 6u);
            // Each line's trace tells when the write carrying its first byte was made.
            std::size_t k = at;
            for (const TracedLine& line : burst.lines) {
                ASSERT_LT(k, bytes.size());
                EXPECT_EQ(line.mono, bytes[k].mono) << line.text;
                k += line.text.size() + 2;
            }
            const std::size_t size = k - at;
            std::vector<FakeLine::Chunk> mine;
            for (std::size_t taken = 0; taken < size && write < writes.size(); taken += writes[write++].size)
                mine.push_back(writes[write]);
            switch (c.delivery) {
            case Delivery::Uart:
                EXPECT_EQ(mine.size(), size); // one write per byte
                EXPECT_EQ(mine.front().mono, burst.mono);
                break;
            case Delivery::Bridge:
                for (std::size_t j = 0; j < size; ++j) {
                    // Handed over once it is in, and within one latency tick.
                    const std::int64_t in = burst.mono + std::llround(static_cast<double>(j + 1) * byte);
                    EXPECT_GE(bytes[at + j].mono, in) << j;
                    EXPECT_LE(bytes[at + j].mono, in + 16 * kMillisecondNs) << j;
                }
                // A full packet goes at once, anything less at a latency tick
                // (at 115200 baud 62 bytes take 5.4 ms: 62, 62, then 60 at the tick).
                for (const auto& chunk : mine) {
                    EXPECT_LE(chunk.size, 62u);
                    if (chunk.size < 62u) {
                        EXPECT_EQ((chunk.mono - burst.mono) % (16 * kMillisecondNs), 0);
                    }
                }
                if (c.baud == 115200) {
                    EXPECT_EQ(mine[0].size, 62u);
                    EXPECT_EQ(mine[2].size, 60u);
                }
                break;
            case Delivery::UsbSentence:
                ASSERT_EQ(mine.size(), burst.lines.size());
                for (std::size_t j = 0; j < mine.size(); ++j) {
                    EXPECT_EQ(mine[j].size, burst.lines[j].text.size() + 2);
                    EXPECT_EQ(mine[j].mono, burst.mono + static_cast<std::int64_t>(j) * kMillisecondNs);
                }
                break;
            case Delivery::UsbBurst:
                ASSERT_EQ(mine.size(), 1u);
                EXPECT_EQ(mine.front().mono, burst.mono);
                break;
            }
            at = k;
        }
        EXPECT_EQ(at, bytes.size());
    }
}

// ---------------------------------------------------------------- full line

TEST(ReplaySchedule, AFullLineQueuesEachSecondsBurstUntilTheOutputBufferOverflows)
{
    Simulator sim;
    sim.options.delayMs = 100;
    sim.runScenarioFor(Scenario::FullLine, 40 * kSecondNs);
    auto bursts = sim.bursts();
    bursts.pop_back(); // cut off by the end of the run
    ASSERT_GE(bursts.size(), 25u);
    const std::int64_t burstNs = std::llround(684 * byteNs(4800)); // 1.425 s
    std::vector<std::int64_t> skipped;
    for (std::size_t i = 0; i < bursts.size(); ++i) {
        SCOPED_TRACE(i);
        const TracedBurst& burst = bursts[i];
        // What it stands for: its second plus the delay, the second it names.
        EXPECT_EQ(offsetInSecond(burst.real), 100 * kMillisecondNs);
        EXPECT_EQ(namedSecond(burst), hhmmss(burst.real));
        const std::int64_t due = burst.real - sim.clock.realMinusMono;
        EXPECT_GE(burst.mono, due);
        EXPECT_EQ(burst.lines.front().mono, burst.mono);
        // Never more waiting than the 4 KiB buffer holds, this burst included.
        EXPECT_LE(static_cast<double>(burst.mono - due) / byteNs(4800) + 684, 4096.0);
        if (i == 0)
            continue;
        // Straight after the one before: no quiet gap ever.
        EXPECT_EQ(burst.mono, bursts[i - 1].mono + burstNs);
        const std::int64_t step = burst.real - bursts[i - 1].real;
        if (step != kSecondNs)
            skipped.push_back(static_cast<std::int64_t>(i));
        EXPECT_TRUE(step == kSecondNs || step == 2 * kSecondNs) << step;
    }
    // Later and later until the burst of the 18th second finds the buffer full.
    ASSERT_FALSE(skipped.empty());
    EXPECT_EQ(skipped.front(), 17);
    EXPECT_GT(bursts[16].mono - (bursts[16].real - sim.clock.realMinusMono), 6 * kSecondNs);
    ASSERT_FALSE(sim.notes.empty());
    EXPECT_EQ(sim.notes.front(), "burst of 12:35:26 dropped, the receiver's output buffer is full");

    // A reader finds each burst where its first sentence begins, each second once.
    core::BurstTracker tracker;
    std::vector<core::Burst> found;
    for (const ByteSent& b : sim.line.bytes) {
        if (const auto burst = tracker.feed(b.byte, b.mono))
            found.push_back(*burst);
    }
    ASSERT_GE(found.size(), bursts.size());
    for (std::size_t i = 0; i < bursts.size(); ++i) {
        EXPECT_EQ(found[i].startNs, bursts[i].mono) << i;
        EXPECT_EQ(found[i].timeOfDayMs, (bursts[i].real / kSecondNs) % 86'400 * 1'000) << i;
    }
}

// ---------------------------------------------------------------- readers

TEST(ReplaySchedule, NothingGoesOutBeforeAReaderComes)
{
    Simulator sim;
    sim.options.delayMs = 300;
    sim.line.present = false;
    sim.clock.atReal(kStartReal + 1'700 * kMillisecondNs, [&] { sim.line.present = true; });
    sim.runScenarioFor(Scenario::NoFix, 4 * kSecondNs);
    ASSERT_FALSE(sim.line.bytes.empty());
    // The reader came at 12:35:10.1: the first burst whole, 12:35:10 at .3.
    EXPECT_EQ(sim.realAt(sim.line.bytes.front().mono), kStartReal + 1'900 * kMillisecondNs);
    EXPECT_EQ(namedSecond(sim.bursts().front()), "123510");
    EXPECT_EQ(sim.notes, (std::vector<std::string>{"waiting for a reader on fake", "reader on fake"}));
    EXPECT_GE(sim.line.unreadDropped, 1);
}

TEST(ReplaySchedule, KeepSendingLeavesTheSecondsBeforeTheReaderWaiting)
{
    Simulator sim;
    sim.options.delayMs = 300;
    sim.options.keepSending = true;
    sim.line.present = false;
    sim.line.writesWithoutReader = true;
    // Opened at 12:35:11.5, closed at 12:35:13.5.
    sim.clock.atReal(kStartReal + 3'100 * kMillisecondNs, [&] { sim.line.present = true; });
    sim.clock.atReal(kStartReal + 5'100 * kMillisecondNs, [&] { sim.line.present = false; });
    sim.runScenarioFor(Scenario::Fix, 7 * kSecondNs);
    // Every second from the start, reader or not; nothing dropped, nothing waited for.
    const auto bursts = sim.bursts();
    ASSERT_EQ(bursts.size(), 7u);
    EXPECT_EQ(namedSecond(bursts.front()), "123509");
    for (std::size_t i = 1; i < bursts.size(); ++i)
        EXPECT_EQ(bursts[i].real - bursts[i - 1].real, kSecondNs);
    EXPECT_TRUE(sim.notes.empty());
    EXPECT_EQ(sim.line.unreadDropped, 0);
    // Whoever opens it finds the bursts of 12:35:09 and 10 waiting, and the 96
    // bytes of 11 (from 11.3 on, one per 2.083 ms) that went out before.
    const auto opened =
        std::find_if(sim.line.bytes.begin(), sim.line.bytes.end(), [](const ByteSent& b) { return b.readerPresent; });
    EXPECT_EQ(opened - sim.line.bytes.begin(), 2 * 372 + 96);
}

TEST(ReplaySchedule, AReaderThatGoesAwayMidBurstGetsThatBurstWholeWhenOneComesBack)
{
    const std::string capture = testdata::readCapture("bu353s4");
    Simulator sim;
    sim.options.delayMs = 200;
    // The first burst starts at 12:35:09.2 and lasts 0.4 s: gone in its middle,
    // back 2.5 s later.
    const std::int64_t goneReal = kStartReal + 1'000 * kMillisecondNs;
    const std::int64_t backReal = goneReal + 2'500 * kMillisecondNs;
    sim.clock.atReal(goneReal, [&] { sim.line.present = false; });
    sim.clock.atReal(backReal, [&] { sim.line.present = true; });
    EXPECT_TRUE(sim.run(replay::groupIntoBursts(capture)));

    EXPECT_EQ(sim.notes,
              (std::vector<std::string>{"reader gone from fake", "waiting for a reader on fake", "reader on fake"}));
    EXPECT_GE(sim.line.unreadDropped, 1);
    std::string before;
    std::string after;
    for (const auto& b : sim.line.bytes) {
        EXPECT_TRUE(sim.realAt(b.mono) < goneReal || sim.realAt(b.mono) >= backReal);
        (sim.realAt(b.mono) < goneReal ? before : after) += b.byte;
    }
    const std::string whole = support::withoutComments(capture);
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(whole.rfind(before, 0), 0u) << "the part the first reader got";
    EXPECT_EQ(after, whole) << "the next reader gets everything from the interrupted burst on";
    // Back at 12:35:11.9: the first second that still allows the delay is 12:35:12.
    EXPECT_EQ(sim.realAt(sim.bursts()[1].mono), kStartReal + 3'800 * kMillisecondNs);
}

TEST(ReplaySchedule, AReaderThatDoesNotReadLosesBytesAndTheSecondsGoOn)
{
    Simulator sim;
    // Between bursts (each 12:35:ss.0 to .775): the bursts of 12:35:11 and 12 are lost.
    sim.clock.atReal(kStartReal + 2'500 * kMillisecondNs, [&] { sim.line.reading = false; });
    sim.clock.atReal(kStartReal + 4'500 * kMillisecondNs, [&] { sim.line.reading = true; });
    sim.runScenarioFor(Scenario::Fix, 7 * kSecondNs);
    EXPECT_EQ(sim.notes, (std::vector<std::string>{"372 bytes dropped, the reader does not read",
                                                   "372 bytes dropped, the reader does not read"}));
    const auto bursts = sim.bursts();
    for (std::size_t i = 1; i < bursts.size(); ++i)
        EXPECT_EQ(bursts[i].real - bursts[i - 1].real, kSecondNs);
}

// ---------------------------------------------------------------- the PC's clock

TEST(ReplaySchedule, FollowsThePcClockWhenItIsSet)
{
    struct Case {
        std::int64_t step;
        const char* firstAfter;
    };
    const Case cases[] = {
        {-10 * kSecondNs, "123503"},
        {3'600 * kSecondNs, "133513"},
        // Back by less than a second: 12:35:12 would come again; it does not.
        {-900 * kMillisecondNs, "123513"},
        // 12:35:13 is over by the new clock once the line is free.
        {500 * kMillisecondNs, "123514"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstAfter);
        Simulator sim;
        sim.options.delayMs = 250;
        // Set during the burst of 12:35:12 (12.25 to 13.025).
        sim.clock.atReal(kStartReal + 4'100 * kMillisecondNs, [&] { sim.clock.realMinusMono += c.step; });
        sim.runScenarioFor(Scenario::Fix, 9 * kSecondNs);
        const auto bursts = sim.bursts();
        ASSERT_GE(bursts.size(), 7u);
        std::vector<std::string> named;
        for (const auto& burst : bursts)
            named.push_back(namedSecond(burst));
        EXPECT_EQ(std::vector<std::string>(named.begin(), named.begin() + 4),
                  (std::vector<std::string>{"123509", "123510", "123511", "123512"}));
        EXPECT_EQ(named[4], c.firstAfter);
        for (std::size_t i = 4; i < bursts.size(); ++i) {
            SCOPED_TRACE(i);
            // On the new clock: its second plus the delay.
            EXPECT_EQ(offsetInSecond(sim.realAt(bursts[i].mono)), 250 * kMillisecondNs);
            EXPECT_EQ(named[i], hhmmss(sim.realAt(bursts[i].mono)));
            if (i > 4) {
                EXPECT_EQ(bursts[i].real - bursts[i - 1].real, kSecondNs);
            }
        }
    }
}

TEST(ReplaySchedule, AFastReceiverKeepsItsOwnClock)
{
    Simulator sim;
    sim.options.fast = 2;
    sim.clock.atReal(kStartReal + 2 * kSecondNs, [&] { sim.clock.realMinusMono -= 3'600 * kSecondNs; });
    sim.runScenarioFor(Scenario::NoFix, 4 * kSecondNs);
    const auto bursts = sim.bursts();
    ASSERT_GE(bursts.size(), 7u);
    for (std::size_t i = 1; i < bursts.size(); ++i)
        EXPECT_EQ(bursts[i].real - bursts[i - 1].real, kSecondNs);
}

// ---------------------------------------------------------------- the end

TEST(ReplaySchedule, ACaptureArrivesWholeWithoutItsCommentsAndLoops)
{
    const std::string capture = testdata::readCapture("bu353s4");
    const std::string whole = support::withoutComments(capture);
    Simulator once;
    EXPECT_TRUE(once.run(replay::groupIntoBursts(capture)));
    EXPECT_EQ(once.line.text(), whole);

    Simulator loop;
    loop.options.loop = true;
    loop.clock.stopAt = kStartMono + 150 * kSecondNs;
    EXPECT_FALSE(loop.run(replay::groupIntoBursts(capture)));
    const std::string sent = loop.line.text();
    ASSERT_GT(sent.size(), 2 * whole.size());
    EXPECT_EQ(sent.substr(0, 2 * whole.size()), whole + whole);
}

TEST(ReplaySchedule, NowAndCrLfMoveEachBurstToItsSecond)
{
    const std::string capture = testdata::readCapture("holux-gm-210");
    const auto bursts = replay::groupIntoBursts(capture);
    Simulator sim;
    sim.options.now = true;
    sim.options.crlf = true;
    sim.options.delayMs = 120;
    EXPECT_TRUE(sim.run(bursts));
    std::string expected;
    const auto traced = sim.bursts();
    ASSERT_EQ(traced.size(), bursts.size());
    for (std::size_t i = 0; i < bursts.size(); ++i) {
        const auto second = replay::utcSecond(replay::floorSecond(traced[i].real));
        for (const auto& line : bursts[i].lines)
            expected += replay::withCrLf(replay::retime(line, second));
    }
    EXPECT_EQ(sim.line.text(), expected);
}

// An older receiver's date 1024 weeks back, and one that learns its leap
// seconds after a minute: 2 s ahead until then, right from then on.
TEST(ReplaySchedule, WeekRolloverAndJumpMoveWhatTheReceiverNames)
{
    Simulator sim;
    sim.options.rolloverCycles = 1;
    sim.options.jumpSeconds = -2;
    sim.options.jumpAtMinute = 1;
    sim.runScenarioFor(Scenario::NoFix, 70 * kSecondNs);
    const auto bursts = sim.bursts();
    ASSERT_GE(bursts.size(), 65u);
    const std::int64_t first = replay::floorSecond(bursts.front().real);
    for (const TracedBurst& burst : bursts) {
        const std::int64_t second = replay::floorSecond(burst.real);
        const std::int64_t named = second + (second - first < 60 * kSecondNs ? 2 * kSecondNs : 0);
        SCOPED_TRACE((second - first) / kSecondNs);
        ASSERT_EQ(burst.lines.size(), 1u);
        EXPECT_EQ(namedSecond(burst), hhmmss(named));
        // 2024-06-15 is 1024 weeks after 2004-10-30: RMC's ddmmyy names that.
        const replay::UtcSecond date = replay::utcSecond(named - 1024LL * 7 * 86'400 * kSecondNs);
        char ddmmyy[8];
        std::snprintf(ddmmyy, sizeof ddmmyy, "%02d%02d%02d", date.day, date.month, date.year % 100);
        EXPECT_NE(burst.lines.front().text.find(std::string(",") + ddmmyy + ","), std::string::npos)
            << burst.lines.front().text;
    }
    EXPECT_EQ(replay::utcSecond(first - 1024LL * 7 * 86'400 * kSecondNs).year, 2004);
}

TEST(ReplaySchedule, AtTheEndTheReaderGetsTimeToTakeTheLastBytes)
{
    // Two one-line bursts. With no delay the last starts at 12:35:10.0 and its
    // 19 bytes take 39.6 ms; with 950 ms it starts at 12:35:09.95.
    constexpr std::int64_t kNextSecond = kStartReal + 2'600 * kMillisecondNs; // 12:35:11.0
    struct Case {
        const char* what;
        int delayMs;
        std::function<std::optional<int>(std::int64_t sinceNextSecond)> unread;
        std::int64_t endsAt;
    };
    const Case cases[] = {
        {"not known: until the next second", 0, [](std::int64_t) { return std::nullopt; }, kNextSecond},
        {"not known: 100 ms after the last byte, when that is later", 950, [](std::int64_t) { return std::nullopt; },
         kStartReal + 1'550 * kMillisecondNs + 39'583'333 + 100 * kMillisecondNs},
        {"all taken", 0, [](std::int64_t) { return 0; }, kNextSecond},
        {"taken 300 ms later", 0, [](std::int64_t t) { return t < 300 * kMillisecondNs ? 9 : 0; },
         kNextSecond + 300 * kMillisecondNs},
        {"never taken: at most 2 s", 0, [](std::int64_t) { return 9; }, kNextSecond + 2 * kSecondNs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Simulator sim;
        sim.options.delayMs = c.delayMs;
        sim.line.unreadNow = [&] { return c.unread(sim.realAt(sim.clock.mono) - kNextSecond); };
        EXPECT_TRUE(sim.run(replay::groupIntoBursts("$GPRMC,120000,V*00\n$GPRMC,120001,V*00\n")));
        EXPECT_EQ(sim.line.text(), "$GPRMC,120000,V*00\n$GPRMC,120001,V*00\n");
        EXPECT_EQ(sim.realAt(sim.clock.mono), c.endsAt);
    }
}

// ---------------------------------------------------------------- calendar

TEST(ReplayCalendar, InstantsReadAsTheirUtcSecond)
{
    struct Case {
        std::int64_t ns;
        replay::UtcSecond second;
    };
    const Case cases[] = {
        {0, {1970, 1, 1, 0, 0, 0}},
        {999'999'999, {1970, 1, 1, 0, 0, 0}},
        {-1, {1969, 12, 31, 23, 59, 59}},
        {951'782'400 * kSecondNs, {2000, 2, 29, 0, 0, 0}},
        {951'868'799 * kSecondNs + 500'000'000, {2000, 2, 29, 23, 59, 59}},
        {kStartReal, {2024, 6, 15, 12, 35, 8}},
        {4'102'444'799 * kSecondNs, {2099, 12, 31, 23, 59, 59}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ns);
        const auto s = replay::utcSecond(c.ns);
        EXPECT_EQ((std::vector<int>{s.year, s.month, s.day, s.hour, s.minute, s.second}),
                  (std::vector<int>{c.second.year, c.second.month, c.second.day, c.second.hour, c.second.minute,
                                    c.second.second}));
    }
}

} // namespace
