// Where the named second began, from the bytes as real links deliver them:
// the stamps a chunk gets, the burst start, the phase, trust and the delay.
#include "core/arrival_stamps.h"
#include "core/receiver_timing.h"

#include "../sentences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using core::kNsPerMs;
using core::kNsPerSecond;
using testdata::sentence;

constexpr std::int64_t kByteNs = 2'083'333; // 4800 baud
// The monotonic clock at the second the first burst names (12:00:00 UTC).
constexpr std::int64_t kMono0 = 100 * kNsPerSecond;
constexpr int kHour = 12;

std::string hhmmss(int second)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d.000", kHour, second / 60 % 60, second % 60);
    return text;
}

// GGA, GSA, three GSV and RMC, RMC last: 372 bytes, 775 ms at 4800 baud.
std::vector<std::string> burst(int second)
{
    const std::string t = hhmmss(second);
    return {sentence("GPGGA," + t + ",4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,"),
            sentence("GPGSA,A,3,02,05,10,12,15,24,25,29,,,,,1.6,0.9,1.3"),
            sentence("GPGSV,3,1,09,02,67,287,44,05,42,063,41,10,31,152,38,12,23,312,36"),
            sentence("GPGSV,3,2,09,15,59,118,45,24,48,201,42,25,17,044,33,29,12,263,30"),
            sentence("GPGSV,3,3,09,31,05,339,"),
            sentence("GPRMC," + t + ",A,4807.0380,N,01131.0000,E,0.02,31.66,150624,,,A")};
}

core::TimeReading fixFor(int second)
{
    core::TimeReading r;
    r.kind = core::TimeReading::Kind::Fix;
    r.hour = kHour;
    r.minute = second / 60 % 60;
    r.second = second % 60;
    r.day = 15;
    r.month = 6;
    r.year = 2024;
    return r;
}

// What reaches the port: chunks of bytes, each taken at its time.
struct Chunk {
    std::int64_t atNs;
    std::string bytes;
};

enum class Delivery {
    Uart,        // one byte a read, as it comes off the line
    Bridge,      // what came in the last 16 ms, 8 bytes at 4800 baud
    UsbSentence, // a receiver on USB: each sentence at once, 1 ms apart
    UsbBurst,    // the whole burst in one read
    BusyLoop,    // one byte a read, but the window was busy for 200 ms when burst 5 began
};

const char* name(Delivery d)
{
    switch (d) {
    case Delivery::Uart:
        return "uart";
    case Delivery::Bridge:
        return "bridge";
    case Delivery::UsbSentence:
        return "usb-sentence";
    case Delivery::UsbBurst:
        return "usb-burst";
    case Delivery::BusyLoop:
        return "busy loop";
    }
    return "?";
}

// The bursts of `seconds` seconds, each starting `delayMs` after its second, as
// the link hands them over; the burst of second s names second named(s).
std::vector<Chunk> deliver(Delivery d, int seconds, int delayMs, const std::function<int(int)>& named = nullptr)
{
    std::vector<Chunk> chunks;
    for (int s = 0; s < seconds; ++s) {
        const std::int64_t start = kMono0 + s * kNsPerSecond + delayMs * kNsPerMs;
        const std::vector<std::string> sentences = burst(named ? named(s) : s);
        if (d == Delivery::UsbSentence || d == Delivery::UsbBurst) {
            std::int64_t at = start;
            std::string all;
            for (const std::string& one : sentences) {
                if (d == Delivery::UsbSentence) {
                    chunks.push_back({at, one});
                    at += kNsPerMs;
                } else {
                    all += one;
                }
            }
            if (d == Delivery::UsbBurst)
                chunks.push_back({start, all});
            continue;
        }
        std::string all;
        for (const std::string& one : sentences)
            all += one;
        std::int64_t flushAt = start + 16 * kNsPerMs;
        std::string pending;
        for (std::size_t i = 0; i < all.size(); ++i) {
            // The byte is complete on the line one byte time after it began.
            const std::int64_t done = start + static_cast<std::int64_t>(i + 1) * kByteNs;
            if (d == Delivery::Bridge) {
                while (done > flushAt) {
                    if (!pending.empty())
                        chunks.push_back({flushAt, std::exchange(pending, {})});
                    flushAt += 16 * kNsPerMs;
                }
                pending += all[i];
            } else if (d == Delivery::BusyLoop && s == 5 && done < start + 200 * kNsPerMs) {
                pending += all[i];
            } else {
                if (!pending.empty())
                    chunks.push_back({start + 200 * kNsPerMs, std::exchange(pending, {})});
                chunks.push_back({done, std::string(1, all[i])});
            }
        }
        if (!pending.empty())
            chunks.push_back({flushAt, pending});
    }
    std::stable_sort(chunks.begin(), chunks.end(), [](const Chunk& a, const Chunk& b) { return a.atNs < b.atNs; });
    return chunks;
}

// The port's stamping and the window's timing, as the program wires them.
struct Link {
    core::ArrivalStamper stamper;
    core::ReceiverTiming timing;
    std::int64_t nowNs = kMono0 - kNsPerSecond;
    bool onArrival = false;

    explicit Link(std::function<core::PcClockReading()> readPcClock = nullptr)
        : timing(std::move(readPcClock))
    {
        stamper.restart(nowNs, 4800);
        timing.forget(nowNs);
    }
    void take(const Chunk& chunk)
    {
        nowNs = chunk.atNs;
        const auto stamps = stamper.chunk(chunk.bytes.size(), chunk.atNs);
        for (std::size_t i = 0; i < chunk.bytes.size(); ++i) {
            const std::int64_t stamp = stamps.stampOf(i);
            if (stamper.stampsOnArrival() != onArrival) {
                onArrival = stamper.stampsOnArrival();
                timing.watchFrom(stamp);
            }
            timing.arrived(chunk.bytes[i], stamp);
        }
    }
};

TEST(ReceiverTiming, BurstStartFoundForEveryWayALinkDelivers)
{
    const int delayMs = 250;
    for (const Delivery d :
         {Delivery::Uart, Delivery::Bridge, Delivery::UsbSentence, Delivery::UsbBurst, Delivery::BusyLoop}) {
        SCOPED_TRACE(name(d));
        Link link;
        for (const Chunk& chunk : deliver(d, 12, delayMs))
            link.take(chunk);
        const int last = 11;
        const std::int64_t trueStart = kMono0 + last * kNsPerSecond + delayMs * kNsPerMs;
        const auto observed = link.timing.observedBurstStartNs(fixFor(last));
        ASSERT_TRUE(observed);
        // A few ms: a byte time, and for a bridge its 16 ms hold back-dated at the line's pace.
        EXPECT_LE(std::abs(*observed - trueStart), 3 * kNsPerMs) << (*observed - trueStart) / 1e6 << " ms";
        const std::int64_t steady = link.timing.burstStartNs(fixFor(last), trueStart + 700 * kNsPerMs);
        EXPECT_LE(std::abs(steady - trueStart), 3 * kNsPerMs) << (steady - trueStart) / 1e6 << " ms";
        EXPECT_EQ(link.timing.trust(fixFor(last), link.nowNs), core::ReceiverTiming::Trust::Steady);
        EXPECT_EQ(link.stamper.stampsOnArrival(), d == Delivery::UsbSentence);
    }
}

TEST(ArrivalStamper, ChunksByTheLinesPaceOnlyAsFarAsABridgeHolds)
{
    const std::int64_t t = 10 * kNsPerSecond;
    const struct {
        const char* what;
        std::int64_t previousNs;
        std::size_t size;
        std::int64_t firstNs; // the stamp of the chunk's first byte
    } rows[] = {
        {"one byte: its start bit a byte time before", t - kNsPerSecond, 1, t - kByteNs},
        {"a bridge's 8 bytes", t - kNsPerSecond, 8, t - 8 * kByteNs},
        {"never before the chunk before", t - 15 * kNsPerMs, 8, t - 15 * kNsPerMs},
        {"a sentence at once (USB)", t - kNsPerSecond, 70, t},
        {"a whole burst at once", t - kNsPerSecond, 372, t},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        core::ArrivalStamper stamper;
        stamper.restart(r.previousNs - kNsPerSecond, 4800);
        stamper.chunk(1, r.previousNs);
        const auto chunk = stamper.chunk(r.size, t);
        EXPECT_EQ(chunk.firstNs, r.firstNs);
        EXPECT_LE(chunk.stampOf(r.size - 1), t) << "no byte after the chunk";
        EXPECT_GE(chunk.stampOf(r.size - 1), t - kByteNs) << "the last byte came with the chunk";
    }
}

TEST(ArrivalStamper, ALinkFasterThanItsLineIsStampedOnArrivalFromThenOn)
{
    core::ArrivalStamper stamper;
    stamper.restart(0, 4800);
    // What waited at the open says nothing about the link, and is old.
    EXPECT_TRUE(stamper.chunk(300, kNsPerMs).waited);
    EXPECT_FALSE(stamper.stampsOnArrival());
    stamper.chunk(8, kNsPerSecond);
    EXPECT_FALSE(stamper.stampsOnArrival());
    // 60 bytes 1 ms after the last chunk: no line at 4800 baud carries that.
    // Once is a sender catching up after a stall; sentence after sentence is USB.
    stamper.chunk(60, kNsPerSecond + kNsPerMs);
    EXPECT_FALSE(stamper.stampsOnArrival());
    stamper.chunk(60, kNsPerSecond + 2 * kNsPerMs);
    stamper.chunk(60, kNsPerSecond + 3 * kNsPerMs);
    EXPECT_TRUE(stamper.stampsOnArrival());
    const auto later = stamper.chunk(8, 2 * kNsPerSecond);
    EXPECT_EQ(later.firstNs, 2 * kNsPerSecond);
    // A new speed keeps what was learnt of the link.
    stamper.restart(3 * kNsPerSecond, 9600);
    EXPECT_TRUE(stamper.stampsOnArrival());
}

TEST(ArrivalStamper, AReadWokenLateIsNoFasterLink)
{
    // A bridge's packets every 16 ms; one read 5 ms late, so the next follows it after 11 ms.
    core::ArrivalStamper stamper;
    stamper.restart(0, 4800);
    stamper.chunk(8, kNsPerSecond);
    stamper.chunk(8, kNsPerSecond + 21 * kNsPerMs);
    const auto next = stamper.chunk(8, kNsPerSecond + 32 * kNsPerMs);
    EXPECT_FALSE(stamper.stampsOnArrival());
    EXPECT_EQ(next.firstNs, kNsPerSecond + 21 * kNsPerMs) << "back-dated, never before the chunk before";
    // A sender that stalled catches up: what it owed in one chunk, then the line's pace again.
    stamper.chunk(100, kNsPerSecond + 33 * kNsPerMs);
    stamper.chunk(8, kNsPerSecond + 50 * kNsPerMs);
    stamper.chunk(100, kNsPerSecond + 400 * kNsPerMs);
    stamper.chunk(100, kNsPerSecond + 401 * kNsPerMs);
    EXPECT_FALSE(stamper.stampsOnArrival());
}

TEST(ArrivalStamper, StampsNeverGoBack)
{
    core::ArrivalStamper stamper;
    stamper.restart(0, 4800);
    stamper.chunk(8, kNsPerSecond);
    // A clock read earlier than the chunk before: its bytes still came after that chunk's.
    const auto back = stamper.chunk(8, kNsPerSecond - 5 * kNsPerMs);
    EXPECT_EQ(back.arrivalNs, kNsPerSecond);
    EXPECT_EQ(back.stampOf(0), kNsPerSecond);
    EXPECT_EQ(back.stampOf(7), kNsPerSecond);
}

TEST(ReceiverTiming, OldDataAtTheConnectNeverPassesForThePresent)
{
    Link link;
    // Five seconds of bursts waited in a buffer and come all at once, right after the connect...
    std::string old;
    for (int s = 0; s < 5; ++s) {
        for (const std::string& one : burst(s))
            old += one;
    }
    link.take({kMono0 + 5 * kNsPerSecond + 100 * kNsPerMs, old});
    // ...then the receiver goes on live, each burst 250 ms after its second.
    std::vector<Chunk> live = deliver(Delivery::Uart, 10, 250);
    for (const Chunk& chunk : live) {
        if (chunk.atNs > kMono0 + 5 * kNsPerSecond + 200 * kNsPerMs)
            link.take(chunk);
    }
    // Not trusted before a few bursts after a quiet gap agree.
    EXPECT_EQ(link.timing.trust(fixFor(4), link.nowNs), core::ReceiverTiming::Trust::Settling);
    EXPECT_EQ(link.timing.trust(fixFor(9), link.nowNs), core::ReceiverTiming::Trust::Steady);
    const std::int64_t trueStart = kMono0 + 9 * kNsPerSecond + 250 * kNsPerMs;
    EXPECT_LE(std::abs(link.timing.burstStartNs(fixFor(9), trueStart + 700 * kNsPerMs) - trueStart), 3 * kNsPerMs);
}

TEST(ReceiverTiming, AFullLineIsToldAndMeasuresNothing)
{
    core::ReceiverTiming timing([&] { return core::PcClockReading{0, 0, true}; });
    timing.forget(kMono0);
    // A burst longer than a second: sentences back to back at the line's pace, each second named once.
    std::int64_t at = kMono0 + 100 * kNsPerMs;
    std::int64_t burstNs = 0;
    std::int64_t rmcNs = 0;
    for (int s = 0; s < 16; ++s) {
        std::string all;
        for (const std::string& one : burst(s))
            all += one;
        all += all.substr(0, 180); // more satellites than fit
        burstNs = static_cast<std::int64_t>(all.size()) * kByteNs;
        rmcNs = static_cast<std::int64_t>(all.find("$GPRMC")) * kByteNs;
        for (const char c : all) {
            timing.arrived(c, at);
            at += kByteNs;
        }
        timing.fixTaken(fixFor(s), at);
    }
    EXPECT_TRUE(timing.lineFull(at));
    EXPECT_EQ(timing.trust(fixFor(15), at), core::ReceiverTiming::Trust::Uncertain);
    // Each burst more than a second on the line: the last (seen from its RMC,
    // the sentence cut short before it swallows its GGA) began 15 times that
    // much over a second later against its second than the first, the clean one.
    EXPECT_NEAR(static_cast<double>(timing.uncertaintyNs()), 15.0 * (burstNs - kNsPerSecond) + rmcNs, 5e6);
    EXPECT_EQ(timing.measurement(at), core::ReceiverTiming::Measurement::LineFull);
    EXPECT_EQ(timing.measuredSamples(), 0u) << "nothing measured from a burst start without a quiet gap";
    EXPECT_FALSE(timing.takeMeasured());
}

TEST(ReceiverTiming, DelayMeasuredFromCleanBurstsOfACurrentFixOnly)
{
    // The PC clock is GPS time: the monotonic clock at kMono0 reads 12:00:00 UTC.
    const std::int64_t utcAtMono0 = (1'718'409'600LL + kHour * 3600) * kNsPerSecond;
    bool synchronised = false;
    bool feedsTimeDaemon = false;
    Link link([&] {
        return core::PcClockReading{link.nowNs, utcAtMono0 + (link.nowNs - kMono0), synchronised, feedsTimeDaemon};
    });
    core::ReceiverTiming& timing = link.timing;
    std::int64_t& now = link.nowNs;
    const auto run = [&](int from, int to) {
        for (const Chunk& chunk : deliver(Delivery::Uart, to, 120)) {
            if (chunk.atNs < kMono0 + from * kNsPerSecond)
                continue;
            link.take(chunk);
            if (chunk.bytes == "\n" && (chunk.atNs - kMono0) % kNsPerSecond > 700 * kNsPerMs)
                timing.fixTaken(fixFor(static_cast<int>((chunk.atNs - kMono0) / kNsPerSecond)), chunk.atNs);
        }
    };
    run(0, 10);
    EXPECT_EQ(timing.measurement(now), core::ReceiverTiming::Measurement::PcNotSynchronised);
    // Synchronised, but to this program's own feed: it would measure the delay it uses.
    synchronised = true;
    feedsTimeDaemon = true;
    run(10, 75);
    EXPECT_EQ(timing.measurement(now), core::ReceiverTiming::Measurement::FeedsTimeDaemon);
    EXPECT_EQ(timing.measuredSamples(), 0u);
    EXPECT_FALSE(timing.takeMeasured());
    feedsTimeDaemon = false;
    run(75, 140);
    const auto kept = timing.takeMeasured();
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, (core::ReceiverDelay{120, core::DelaySource::Measured}));
    EXPECT_EQ(timing.delayInUse(), *kept);
}

TEST(ReceiverTiming, ThePulseBeginsTheNamedSecondWhileItServes)
{
    const std::int64_t utcAtMono0 = (1'718'409'600LL + kHour * 3600) * kNsPerSecond;
    const struct {
        const char* what;
        std::optional<int> delayForRunMs;
        core::PulseBridge bridge;
        std::int64_t edgeLateNs; // how late each edge reaches the PC
        bool pulse;              // whether the pulse begins the second
    } rows[] = {
        {"no delay known", std::nullopt, {}, 37 * core::kNsPerUs, true},
        {"the delay told", 250, {}, 37 * core::kNsPerUs, true},
        {"through an FTDI bridge", std::nullopt, {"FTDI", 200 * core::kNsPerUs}, 200 * core::kNsPerUs, true},
        {"a delay told that the pulse does not bear out", 600, {}, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Link link;
        link.timing.useForRun(row.delayForRunMs);
        link.timing.usePulseBridge(row.bridge);
        const std::vector<Chunk> chunks = deliver(Delivery::Uart, 12, 250);
        std::size_t next = 0;
        for (int s = 0; s < 12; ++s) {
            const std::int64_t edge = kMono0 + s * kNsPerSecond + row.edgeLateNs;
            for (; next < chunks.size() && chunks[next].atNs < edge; ++next)
                link.take(chunks[next]);
            link.timing.pulseEdge({edge, utcAtMono0 + (edge - kMono0), true, 1, 0});
            link.timing.pulseEdge({edge + 100 * kNsPerMs, utcAtMono0 + (edge + 100 * kNsPerMs - kMono0), false, 1, 0});
        }
        for (; next < chunks.size(); ++next)
            link.take(chunks[next]);
        const std::int64_t now = link.nowNs;
        const auto start = link.timing.namedSecondStart(fixFor(11), now, now);
        EXPECT_EQ(start.pulse, row.pulse);
        const std::int64_t trueSecond = kMono0 + 11 * kNsPerSecond;
        if (row.pulse) {
            const std::int64_t seen = row.edgeLateNs - row.bridge.reportingDelayNs;
            EXPECT_EQ(start.monotonicNs, trueSecond + seen);
            EXPECT_EQ(start.pcUtcNs, utcAtMono0 + 11 * kNsPerSecond + seen);
            EXPECT_EQ(link.timing.sinceNamedSecondNs(fixFor(11), now, now), now - trueSecond - seen);
            EXPECT_EQ(link.timing.pulseStatus(now).state, core::PulseStatus::State::Steady);
        } else {
            // The burst start less the delay in use, as without a pulse.
            EXPECT_EQ(start.monotonicNs, link.timing.burstStartNs(fixFor(11), now) - 600 * kNsPerMs);
            EXPECT_FALSE(start.pcUtcNs);
            EXPECT_EQ(link.timing.pulseStatus(now).state, core::PulseStatus::State::Disagrees);
        }
        // The edges stop: the burst serves again.
        const std::int64_t later = kMono0 + 11 * kNsPerSecond + core::PulseNumbering::kMissingNs + kNsPerMs;
        EXPECT_FALSE(link.timing.namedSecondStart(fixFor(11), now, later).pulse);
        // A new connection starts afresh.
        link.timing.forget(now);
        EXPECT_EQ(link.timing.pulseStatus(now).state, core::PulseStatus::State::None);
    }
}

// The receiver's named time jumps by whole seconds (leap seconds learnt after a
// cold start: 2 s back here): the burst after confirms it, the phase starts
// again from the jump, the measurement drops its samples; one stray burst does
// nothing of the kind.
TEST(ReceiverTiming, AWholeSecondJumpRestartsThePhaseOnceConfirmed)
{
    const std::int64_t utcAtMono0 = (1'718'409'600LL + kHour * 3600) * kNsPerSecond;
    std::int64_t pcAheadNs = 0; // the PC's UTC against the monotonic clock, moved by a sleep
    Link link([&] { return core::PcClockReading{link.nowNs, utcAtMono0 + (link.nowNs - kMono0) + pcAheadNs, true}; });
    core::ReceiverTiming& timing = link.timing;
    const auto pcUtcMs = [&] { return (utcAtMono0 + (link.nowNs - kMono0) + pcAheadNs) / kNsPerMs; };
    // Seconds 0 to 9 right, 10 names 8 and so on; second 6 alone names 9 (a stray).
    const auto named = [](int s) { return s == 6 ? 9 : s >= 10 ? s - 2 : s; };
    const std::vector<Chunk> chunks = deliver(Delivery::Uart, 14, 120, named);
    const auto runTo = [&](int second) {
        for (const Chunk& chunk : chunks) {
            if (chunk.atNs <= link.nowNs || chunk.atNs >= kMono0 + second * kNsPerSecond)
                continue;
            link.take(chunk);
            if (chunk.bytes == "\n" && (chunk.atNs - kMono0) % kNsPerSecond > 700 * kNsPerMs)
                timing.fixTaken(fixFor(named(static_cast<int>((chunk.atNs - kMono0) / kNsPerSecond))), chunk.atNs);
        }
    };
    runTo(10);
    EXPECT_EQ(timing.wholeSecondJumps(), 0) << "a stray burst is no jump";
    EXPECT_EQ(timing.phaseSamples(), 9u) << "the stray burst left out";
    EXPECT_EQ(timing.trust(fixFor(9), link.nowNs), core::ReceiverTiming::Trust::Steady);
    const std::size_t measured = timing.measuredSamples();
    EXPECT_GT(measured, 5u);
    runTo(11);
    EXPECT_EQ(timing.trust(fixFor(8), link.nowNs), core::ReceiverTiming::Trust::Settling) << "not yet confirmed";
    EXPECT_EQ(timing.wholeSecondJumps(), 0);
    runTo(12);
    EXPECT_EQ(timing.wholeSecondJumps(), 1);
    EXPECT_EQ(timing.lastJumpSeconds(), -2);
    EXPECT_EQ(timing.phaseSamples(), 2u) << "the phase starts again from the jump";
    EXPECT_EQ(timing.trust(fixFor(9), link.nowNs), core::ReceiverTiming::Trust::Steady);
    EXPECT_EQ(timing.measuredSamples(), 0u);
    // GPS now by the receiver's new time: the PC clock is 2 s ahead of it, and
    // the 120 ms the receiver lags that nobody told it of.
    ASSERT_TRUE(timing.pcMinusGpsNs(link.nowNs, pcUtcMs()));
    EXPECT_NEAR(static_cast<double>(*timing.pcMinusGpsNs(link.nowNs, pcUtcMs())), 2.12 * kNsPerSecond, 5e6);

    // The PC sleeps for 2 h: its UTC clock moves on, the monotonic clock does
    // not. The fix from before is not carried across.
    pcAheadNs = 7200 * kNsPerSecond;
    EXPECT_FALSE(timing.presentGps(link.nowNs, pcUtcMs()));
    EXPECT_FALSE(timing.pcMinusGpsNs(link.nowNs, pcUtcMs()));
}

} // namespace
