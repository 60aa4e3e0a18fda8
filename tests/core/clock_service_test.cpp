/*
 * Checks the rules between the program that wants the PC clock set and the service that sets it:
 * the bytes of requests and answers, which instants and how many requests are accepted, how long a
 * pause of the Windows time service lasts, and what goes into the log. Each rule is tested as a
 * plain function or a small object that is handed its bytes or its time, so no service has to run.
 * A record is read back only if its form is right throughout, and the tests change one thing at a
 * time to show where that ends.
 */
#include "core/clock_service.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using core::ServiceAnswer;
using core::ServiceRequest;
using core::ServiceRequestKind;
using core::ServiceStatus;

// The PC clock as the reach test sees it, in milliseconds, while requests carry nanoseconds.
// Multiplied by kMs it is about 1.7e18, well below the 9.2e18 that an int64 holds.
constexpr std::int64_t kPcMs = 1'718'000'000'000; // 2024-06-10
constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kMs = 1'000'000;

// Copies the fixed-size record into a vector, so that a test can also make it too short or too
// long.
std::vector<std::uint8_t> bytesOf(const ServiceRequest& request)
{
    const core::ServiceRequestBytes bytes = core::encodeServiceRequest(request);
    return {bytes.begin(), bytes.end()};
}

TEST(ServiceRequest, TheLayoutIsFixedAndReadBack)
{
    // No two bytes of the two numbers are alike, so a swapped byte or a swapped field shows. The
    // bytes are written out by hand below because a round trip alone would still pass if encoder
    // and decoder changed together.
    const ServiceRequest request{ServiceRequestKind::Correction, 0x0102030405060708, 0x1112131415161718};
    const std::vector<std::uint8_t> expected = {
        1,    0,    0,    0,    2,    0,    0,    0,    // version 1, kind 2
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, // the instant, little-endian
        0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11, // the counter
    };
    EXPECT_EQ(bytesOf(request), expected);
    // One request of each kind. The setting's instant ends in 7 ns, which would be lost if the
    // record carried anything coarser than nanoseconds.
    for (const ServiceRequest each : {request, ServiceRequest{ServiceRequestKind::Setting, kPcMs * kMs + 7, 0},
                                      ServiceRequest{ServiceRequestKind::PauseTimeSync, 0, 0},
                                      ServiceRequest{ServiceRequestKind::ResumeTimeSync, 0, 0}}) {
        const std::vector<std::uint8_t> bytes = bytesOf(each);
        const core::DecodedServiceRequest decoded = core::decodeServiceRequest(bytes.data(), bytes.size());
        EXPECT_EQ(decoded.status, ServiceStatus::Done);
        EXPECT_EQ(decoded.request, each);
    }
}

TEST(ServiceRequest, OnlyAWellFormedRecordIsTaken)
{
    const std::vector<std::uint8_t> good = bytesOf({ServiceRequestKind::Setting, kPcMs * kMs, 42});
    // Each returns a changed copy and leaves the good record as it is, so a row differs from it in
    // the named point alone. The offsets follow the layout above: the kind starts at byte 4, the
    // instant at 8 and the counter at 16.
    const auto changed = [&](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> bytes = good;
        bytes[at] = value;
        return bytes;
    };
    // Also lengthens: beyond the 24 bytes of a record, resize adds zeros.
    const auto cut = [&](std::size_t size) {
        std::vector<std::uint8_t> bytes = good;
        bytes.resize(size);
        return bytes;
    };
    // Byte 15 is the top byte of the instant and byte 23 that of the counter, so 0x80 there sets
    // the sign. The kind is read from all four of its bytes, so a 1 in byte 7 is not overlooked.
    // Pause and resume must leave both numbers at zero.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        ServiceStatus expected;
    } rows[] = {
        {"as written", good, ServiceStatus::Done},
        {"one byte short", cut(23), ServiceStatus::Malformed},
        {"one byte more", cut(25), ServiceStatus::Malformed},
        {"empty", {}, ServiceStatus::Malformed},
        {"three bytes", cut(3), ServiceStatus::Malformed},
        {"version 2", changed(0, 2), ServiceStatus::OtherVersion},
        {"version 0", changed(0, 0), ServiceStatus::OtherVersion},
        {"a longer request of version 2",
         [&] {
             // The version is judged before the length: 40 bytes are wrong for version 1, yet the
             // answer has to be that the version differs, as another version may have another
             // length.
             auto b = cut(40);
             b[0] = 2;
             return b;
         }(),
         ServiceStatus::OtherVersion},
        {"kind 0", changed(4, 0), ServiceStatus::Malformed},
        {"kind 5", changed(4, 5), ServiceStatus::Malformed},
        {"kind in a higher byte", changed(7, 1), ServiceStatus::Malformed},
        {"an instant before 1970", changed(15, 0x80), ServiceStatus::Malformed},
        {"a negative counter", changed(23, 0x80), ServiceStatus::Malformed},
        {"a pause with an instant", bytesOf({ServiceRequestKind::PauseTimeSync, 1, 0}), ServiceStatus::Malformed},
        {"a resume with a counter", bytesOf({ServiceRequestKind::ResumeTimeSync, 0, 1}), ServiceStatus::Malformed},
    };
    // For the empty row data() may be null, so the decoder has to go by the size before it reads a
    // byte.
    for (const auto& row : rows)
        EXPECT_EQ(core::decodeServiceRequest(row.bytes.data(), row.bytes.size()).status, row.expected) << row.what;
}

TEST(ServiceAnswer, WhatIsWrittenIsReadBackAndNothingElse)
{
    // Covers a negative correction, a zero one, a system error with its code and two refusals that
    // carry no number.
    for (const ServiceAnswer answer :
         {ServiceAnswer{ServiceStatus::Done, 0, -31}, ServiceAnswer{ServiceStatus::Done, 0, 0},
          ServiceAnswer{ServiceStatus::SystemError, 1314, 0}, ServiceAnswer{ServiceStatus::NotAllowed, 0, 0},
          ServiceAnswer{ServiceStatus::TooMany, 0, 0}}) {
        const core::ServiceAnswerBytes bytes = core::encodeServiceAnswer(answer);
        EXPECT_EQ(core::decodeServiceAnswer(bytes.data(), bytes.size()), answer);
    }
    // The bad records below are copies of this one with a single byte changed, so that byte alone
    // has them turned down. A record one byte short is turned down as well.
    const core::ServiceAnswerBytes good = core::encodeServiceAnswer({ServiceStatus::Done, 0, 412});
    const auto changed = [&](std::size_t at, std::uint8_t value) {
        core::ServiceAnswerBytes bytes = good;
        bytes[at] = value;
        return bytes;
    };
    for (const core::ServiceAnswerBytes& bad : {changed(0, 2), changed(4, 7), changed(12, 1)})
        EXPECT_FALSE(core::decodeServiceAnswer(bad.data(), bad.size()));
    EXPECT_FALSE(core::decodeServiceAnswer(good.data(), good.size() - 1));
}

TEST(ServiceRequest, OnlyAnInstantWithinADayOfThePcClockIsInReach)
{
    // The limit of a day belongs to the reach in both directions; one millisecond more is out. A
    // pause carries the instant 0 and comes out false too, so the result is of use for the kinds
    // that carry an instant.
    const struct {
        ServiceRequest request;
        bool expected;
    } rows[] = {
        {{ServiceRequestKind::Setting, kPcMs * kMs, 0}, true},
        {{ServiceRequestKind::Correction, (kPcMs + kDayMs) * kMs, 0}, true},
        {{ServiceRequestKind::Setting, (kPcMs - kDayMs) * kMs, 0}, true},
        {{ServiceRequestKind::Setting, (kPcMs + kDayMs + 1) * kMs, 0}, false},
        {{ServiceRequestKind::Correction, (kPcMs - kDayMs - 1) * kMs, 0}, false},
        {{ServiceRequestKind::Setting, 0, 0}, false}, // 1970
        {{ServiceRequestKind::PauseTimeSync, 0, 0}, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(core::serviceRequestWithinReach(row.request, kPcMs), row.expected) << row.request.utcNs;
}

TEST(ServiceRequestRate, AtMostFourWithinAnySecondPerClient)
{
    // Arrivals in ms, from whom, and whether each is served.
    const char* const hans = "PC\\Hans";
    const char* const grete = "PC\\Grete";
    // The second slides with each arrival, and refused requests do not count. At 1000 the request
    // of 0 has dropped out, leaving 10, 20 and 30, so there is room for one; had those of 40 and
    // 999 counted, there would be none. At 1010 the one of 10 drops out in turn.
    const struct {
        const char* client;
        std::int64_t atMs;
        bool admitted;
    } rows[] = {
        {hans, 0, true},     {hans, 10, true},    {hans, 20, true},    {hans, 30, true},
        {hans, 40, false},   {hans, 999, false}, // still within the first one's second
        {grete, 999, true},                      // Hans's flood is his own
        {grete, 999, true},  {grete, 999, true},  {grete, 999, true},  {grete, 999, false},
        {hans, 1000, true},  // the first one's second is over
        {hans, 1005, false}, // 10, 20 and 30 still count
        {hans, 1010, true},  {hans, 2500, true},  {hans, 2501, true},  {hans, 2502, true},
        {hans, 2503, true},  {hans, 2504, false}, {grete, 2504, true}, // hers of 999 are long over
    };
    // One object serves all rows, so their order is part of the test and the arrivals must not go
    // back in time.
    core::ServiceRequestRate rate;
    for (const auto& row : rows)
        EXPECT_EQ(rate.admit(row.client, row.atMs * kMs), row.admitted) << row.client << " at " << row.atMs;
}

TEST(TimeSyncLease, APauseNotRenewedRunsOut)
{
    core::TimeSyncLease lease;
    // With nothing held there is nothing to run out, so expire says false whatever the time.
    EXPECT_FALSE(lease.held());
    EXPECT_FALSE(lease.expire(0));
    lease.renew(0);
    EXPECT_TRUE(lease.held());
    EXPECT_FALSE(lease.expire(core::kTimeSyncLeaseNs - 1));
    // Renewed as a keeping sattakt does: it holds on.
    lease.renew(core::kTimeSyncRenewNs);
    // Counted from the first renewal the lease would be over by a nanosecond; it runs from the
    // latest one.
    EXPECT_FALSE(lease.expire(core::kTimeSyncLeaseNs + 1));
    // The end itself already counts as over. The call that ends the lease is the one that says
    // true, and asking again at the same instant says false, so a caller acts on the end once.
    EXPECT_TRUE(lease.expire(core::kTimeSyncRenewNs + core::kTimeSyncLeaseNs));
    EXPECT_FALSE(lease.held());
    EXPECT_FALSE(lease.expire(core::kTimeSyncRenewNs + core::kTimeSyncLeaseNs));
    lease.renew(0);
    // Ends the lease at once, with no wait for its time to run out.
    lease.end();
    EXPECT_FALSE(lease.held());
}

TEST(ServiceLogText, EachSettingAndCorrectionWithItsSizeAndUser)
{
    // The size is in milliseconds and has its sign even at zero. A failure names the system's
    // error code in its place, and pause and resume have no size at all. An empty user name is
    // written as unbekannt.
    const struct {
        ServiceRequestKind kind;
        ServiceAnswer answer;
        const char* user;
        std::string expected;
    } rows[] = {
        {ServiceRequestKind::Setting,
         {ServiceStatus::Done, 0, 412},
         "PC\\Hans",
         "PC-Uhr gestellt: Korrektur +412 ms, angefordert von PC\\Hans"},
        {ServiceRequestKind::Correction,
         {ServiceStatus::Done, 0, -31},
         "PC\\Jörg",
         "PC-Uhr nachgeführt: Korrektur -31 ms, angefordert von PC\\Jörg"},
        {ServiceRequestKind::Correction,
         {ServiceStatus::Done, 0, 0},
         "PC\\Hans",
         "PC-Uhr nachgeführt: Korrektur +0 ms, angefordert von PC\\Hans"},
        {ServiceRequestKind::Setting,
         {ServiceStatus::Done, 0, -86'400'000},
         "",
         "PC-Uhr gestellt: Korrektur -86400000 ms, angefordert von unbekannt"},
        {ServiceRequestKind::Setting,
         {ServiceStatus::SystemError, 1314, 0},
         "PC\\Hans",
         "PC-Uhr nicht gestellt: Fehler 1314, angefordert von PC\\Hans"},
        {ServiceRequestKind::PauseTimeSync,
         {ServiceStatus::Done, 0, 0},
         "PC\\Hans",
         "Windows-Zeitdienst angehalten, solange sattakt die Uhr nachführt, angefordert von PC\\Hans"},
        {ServiceRequestKind::ResumeTimeSync,
         {ServiceStatus::Done, 0, 0},
         "PC\\Hans",
         "Windows-Zeitdienst synchronisiert wieder, angefordert von PC\\Hans"},
        {ServiceRequestKind::PauseTimeSync,
         {ServiceStatus::SystemError, 5, 0},
         "PC\\Hans",
         "Windows-Zeitdienst nicht angehalten: Fehler 5, angefordert von PC\\Hans"},
        // Refused before anything was done: nothing to log.
        {ServiceRequestKind::Setting, {ServiceStatus::OutOfReach, 0, 0}, "PC\\Hans", ""},
        {ServiceRequestKind::Setting, {ServiceStatus::TooMany, 0, 0}, "PC\\Hans", ""},
        {ServiceRequestKind::Setting, {ServiceStatus::NotAllowed, 0, 0}, "PC\\Hans", ""},
    };
    // An empty text means that no entry is to be written, so a caller has to check for it first.
    for (const auto& row : rows)
        EXPECT_EQ(core::serviceLogText(row.kind, row.answer, row.user), row.expected) << row.expected;
}

} // namespace
