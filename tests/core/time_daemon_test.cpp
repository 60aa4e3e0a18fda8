/*
 * Runs tables of texts and clock readings through the code that hands GPS time to a time daemon. A
 * way is parsed from text, written back in the form the settings keep and parsed again, so reading
 * and writing are held to each other. Another table settles which stored setting wins when a newer
 * text and an older unit number are both there. The last one turns pairs of nanosecond times into
 * socket samples and adds each sample up again to get the GPS time back.
 */
#include "core/time_daemon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace {

// The kind is left at its default, so the rows that expect a socket also pin that a default way is
// a socket way.
core::TimeDaemonWay sock(const std::string& path = core::kChronySockPath)
{
    core::TimeDaemonWay way;
    way.socketPath = path;
    return way;
}

core::TimeDaemonWay shm(int unit)
{
    core::TimeDaemonWay way;
    way.kind = core::TimeDaemonWay::Kind::Shm;
    way.shmUnit = unit;
    return way;
}

TEST(TimeDaemonWay, ReadsWhatTheOptionAndTheSettingsSay)
{
    // The slash and the x's together make exactly kMaxSocketPathLength characters, so the one x
    // added at the end of this test makes the shortest path that must be refused.
    const std::string longest = "/" + std::string(core::kMaxSocketPathLength - 1, 'x');
    const struct {
        const char* text;
        std::optional<core::TimeDaemonWay> way;
        const char* stored; // what the settings keep, read back to the same way
        const char* name;   // the menu item's
    } rows[] = {
        {"sock", sock(), "sock", "SOCK"},
        {"SOCK", sock(), "sock", "SOCK"},
        {"sock:/run/chrony.sattakt.sock", sock(), "sock", "SOCK"},
        {"sock:/tmp/test/chrony.sock", sock("/tmp/test/chrony.sock"), "sock:/tmp/test/chrony.sock",
         "SOCK /tmp/test/chrony.sock"},
        {"shm:2", shm(2), "shm:2", "SHM 2"},
        {"Shm:0", shm(0), "shm:0", "SHM 0"},
        {"shm:255", shm(255), "shm:255", "SHM 255"},
        {"shm:256", std::nullopt, "", ""},
        {"shm:-1", std::nullopt, "", ""},
        {"shm:0x10", std::nullopt, "", ""},
        {"shm:", std::nullopt, "", ""},
        {"shm", std::nullopt, "", ""},
        {"sock:", std::nullopt, "", ""},
        {"sock:run/chrony.sock", std::nullopt, "", ""}, // relative: chronyd's working folder is not ours
        {"socket", std::nullopt, "", ""},
        {"", std::nullopt, "", ""},
        {"ntp:1", std::nullopt, "", ""},
    };
    for (const auto& r : rows) {
        const auto way = core::parseTimeDaemonWay(r.text);
        EXPECT_EQ(way, r.way) << r.text;
        // A refused text has no way to write back, and dereferencing an empty optional would be
        // undefined.
        if (!way || !r.way)
            continue;
        EXPECT_EQ(core::timeDaemonWayText(*way), r.stored) << r.text;
        // The stored text may be shorter than the one typed: the default path written out is kept
        // as plain "sock" and must still read back as the same way.
        EXPECT_EQ(core::parseTimeDaemonWay(core::timeDaemonWayText(*way)), way) << r.text;
        EXPECT_EQ(core::timeDaemonWayName(*way), r.name) << r.text;
    }
    // A socket's path must fit sockaddr_un.
    EXPECT_EQ(core::parseTimeDaemonWay("sock:" + longest), sock(longest));
    EXPECT_EQ(core::parseTimeDaemonWay("sock:" + longest + "x"), std::nullopt);
}

TEST(TimeDaemonWay, StoredByThisVersionOrByAnEarlierOne)
{
    const struct {
        std::optional<std::string> wayText;
        std::optional<int> earlierUnit;
        core::TimeDaemonWay way;
    } rows[] = {
        {std::nullopt, std::nullopt, sock()},          // never chosen: chrony's socket
        {std::nullopt, 2, shm(2)},                     // an earlier version fed unit 2
        {std::nullopt, 0, shm(0)},                     //
        {std::nullopt, 300, sock()},                   // a unit no daemon takes
        {std::string("shm:5"), 2, shm(5)},             // this version's text wins
        {std::string("sock"), 2, sock()},              //
        {std::string("kaputt"), 3, shm(3)},            // unreadable: the earlier unit
        {std::string("kaputt"), std::nullopt, sock()}, //
    };
    for (const auto& r : rows)
        EXPECT_EQ(core::storedTimeDaemonWay(r.wayText, r.earlierUnit), r.way)
            << r.wayText.value_or("-") << " / " << r.earlierUnit.value_or(-1);
}

TEST(SockSample, ThePcClockAndHowFarGpsWasAhead)
{
    // 2027-01-15 08:00:00.250000123 on the PC clock.
    const std::int64_t pc = 1'800'000'000LL * 1'000'000'000 + 250'000'123;
    const struct {
        std::int64_t gpsNs;
        std::int64_t pcNs;
        bool pulse;
        std::int64_t seconds;
        std::int32_t microseconds;
        // Measured from the timeval, not from pcNs: in the second row GPS is 1.5 s behind, but the
        // timeval has dropped 123 ns, which leaves -1.5 + 0.000000123 = -1.499999877.
        double offset; // s, to the nanosecond
    } rows[] = {
        {pc, pc, false, 1'800'000'000, 250'000, 0.000000123}, // the nanoseconds the timeval cannot hold
        {pc - 1'500'000'000, pc, false, 1'800'000'000, 250'000, -1.499999877},
        {pc + 57'000'000, pc, true, 1'800'000'000, 250'000, 0.057000123},
        {1'000, -1, false, -1, 999'999, 0.000002}, // before 1970: the seconds round down
        {0, -1'500'000'000, false, -2, 500'000, 1.5},
    };
    for (const auto& r : rows) {
        const core::SockSample s = core::sockSample(r.gpsNs, r.pcNs, r.pulse);
        EXPECT_EQ(s.seconds, r.seconds) << r.pcNs;
        EXPECT_EQ(s.microseconds, r.microseconds) << r.pcNs;
        // A tenth of a nanosecond: wide enough for floating point, too narrow for a result that is
        // one nanosecond off.
        EXPECT_NEAR(s.offsetSeconds, r.offset, 1e-10) << r.pcNs;
        EXPECT_EQ(s.pulse, r.pulse) << r.pcNs;
        EXPECT_EQ(s.leap, 0) << r.pcNs;
        // The timeval plus the offset is the GPS time, to the nanosecond.
        const std::int64_t tvNs = s.seconds * 1'000'000'000 + std::int64_t{s.microseconds} * 1000;
        // Rounded, not truncated, because the product can land just below a whole nanosecond. For
        // pcNs -1 the timeval is -1 s + 999999 us = -1000 ns, and the offset's 2000 ns bring it to
        // the 1000 ns of gpsNs.
        EXPECT_EQ(tvNs + std::llround(s.offsetSeconds * 1e9), r.gpsNs) << r.pcNs;
    }
}

} // namespace
