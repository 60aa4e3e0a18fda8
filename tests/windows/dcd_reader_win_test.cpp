// The pulse reader on Windows, run under Wine: its thread against a line and a
// clock of the test's own (the clock moves only when the reader pauses or
// looks, so nothing here waits for real time), and GetCommModemStatus refusing
// a handle that is no port.
#include "platform/dcd_reader_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using core::kNsPerMs;
using core::kNsPerSecond;
using core::kNsPerUs;

struct FakeLine {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<core::PulseEdge> edges;
    std::vector<bool> fineTimer;
    std::optional<core::PulseLine> ended;
    // Only the reader's thread moves it.
    std::int64_t nowNs = 7 * kNsPerSecond;
    bool portGone = false;

    platform::ModemStatusIo io()
    {
        platform::ModemStatusIo io;
        io.dcd = [this](bool& dcd) {
            if (portGone && nowNs > 12 * kNsPerSecond)
                return false;
            nowNs += 2 * kNsPerUs;
            // 100 ms at 250 ms into every second.
            dcd = (nowNs - 250 * kNsPerMs) % kNsPerSecond < 100 * kNsPerMs;
            return true;
        };
        io.monotonicNs = [this] { return nowNs; };
        io.utcNs = [this] { return nowNs + 1'700'000'000 * kNsPerSecond; };
        // A pause of whole ms ends a little late; less is only a yield.
        io.pause = [this](std::int64_t ns) {
            nowNs += ns >= kNsPerMs ? ns / kNsPerMs * kNsPerMs + 300 * kNsPerUs : kNsPerUs;
        };
        io.fineTimer = [this](bool fine) {
            const std::lock_guard lock(mutex);
            fineTimer.push_back(fine);
        };
        return io;
    }
    platform::DcdReaderWin::EdgeSink sink()
    {
        return [this](const core::PulseEdge& e) {
            const std::lock_guard lock(mutex);
            edges.push_back(e);
            changed.notify_all();
        };
    }
    platform::DcdReaderWin::Ended end()
    {
        return [this](core::PulseLine why) {
            const std::lock_guard lock(mutex);
            ended = why;
            changed.notify_all();
        };
    }
    template <typename Done>
    bool waitFor(Done done)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), done);
    }
};

TEST(DcdReaderWin, LooksAtTheLineAndFollowsItsEdgesClosely)
{
    FakeLine line;
    platform::DcdReaderWin reader;
    ASSERT_EQ(reader.start(line.io(), line.sink(), line.end()), core::PulseLine::Watched);
    ASSERT_TRUE(line.waitFor([&] { return line.edges.size() >= 12; }));
    reader.stop();
    EXPECT_FALSE(reader.running());
    const std::lock_guard lock(line.mutex);
    for (std::size_t i = 4; i < line.edges.size(); ++i) {
        const core::PulseEdge& e = line.edges[i];
        SCOPED_TRACE(i);
        const std::int64_t due = (e.asserted ? 250 : 350) * kNsPerMs;
        EXPECT_LE(std::abs(e.monotonicNs % kNsPerSecond - due), 5 * kNsPerUs);
        EXPECT_LE(e.uncertaintyNs, 5 * kNsPerUs);
        EXPECT_NE(e.asserted, line.edges[i - 1].asserted);
    }
    // The PC's timer at 1 ms while edges were followed, and put back at the end.
    ASSERT_FALSE(line.fineTimer.empty());
    EXPECT_TRUE(line.fineTimer.front());
    EXPECT_FALSE(line.fineTimer.back());
    EXPECT_FALSE(line.ended);
}

TEST(DcdReaderWin, APortThatGoesOrNeverToldEndsThePulse)
{
    FakeLine line;
    line.portGone = true;
    platform::DcdReaderWin reader;
    ASSERT_EQ(reader.start(line.io(), line.sink(), line.end()), core::PulseLine::Watched);
    ASSERT_TRUE(line.waitFor([&] { return line.ended.has_value(); }));
    EXPECT_EQ(line.ended, core::PulseLine::Unreadable);
    reader.stop();

    // No port behind the handle: GetCommModemStatus refuses, as for a port without modem lines.
    platform::DcdReaderWin none;
    EXPECT_EQ(none.start(platform::windowsModemStatus(INVALID_HANDLE_VALUE), line.sink(), line.end()),
              core::PulseLine::NoDcd);
    EXPECT_FALSE(none.running());
}

TEST(DcdReaderWin, ItsClocksAreTheWindowsOnes)
{
    const platform::ModemStatusIo io = platform::windowsModemStatus(INVALID_HANDLE_VALUE);
    LARGE_INTEGER counter{};
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    const std::int64_t qpcNs = counter.QuadPart / frequency.QuadPart * kNsPerSecond
                               + counter.QuadPart % frequency.QuadPart * kNsPerSecond / frequency.QuadPart;
    EXPECT_LT(std::abs(io.monotonicNs() - qpcNs), 50 * kNsPerMs) << "steady_clock is the performance counter";
    const auto systemNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    EXPECT_LT(std::abs(io.utcNs() - systemNs), 50 * kNsPerMs);
}

} // namespace
