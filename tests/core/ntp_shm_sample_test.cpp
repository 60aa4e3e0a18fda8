#include "core/ntp_shm_sample.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(NtpShmSample, SplitsAnInstantIntoItsFields)
{
    const struct {
        std::int64_t ns;
        core::NtpShmStamp stamp;
    } rows[] = {
        {0, {0, 0, 0}},
        {1'800'000'000'250'000'123, {1'800'000'000, 250'000, 250'000'123}},
        {999'999'999, {0, 999'999, 999'999'999}},
        {-1, {-1, 999'999, 999'999'999}}, // before 1970: seconds round down, the rest stays positive
        {-1'000'000'000, {-1, 0, 0}},
        {-1'500'000'000, {-2, 500'000, 500'000'000}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(core::ntpShmStamp(r.ns), r.stamp) << r.ns;
}

TEST(NtpShmSample, UnitsAndWhoMayWrite)
{
    // Private units are never created; a missing public one is, for everyone.
    const struct {
        int unit;
        std::int32_t key;
        std::optional<int> createMode;
    } rows[] = {
        {0, 0x4E545030, std::nullopt}, {1, 0x4E545031, std::nullopt}, {2, 0x4E545032, 0666}, {255, 0x4E54512F, 0666}};
    for (const auto& r : rows) {
        EXPECT_EQ(core::ntpShmKey(r.unit), r.key) << r.unit;
        EXPECT_EQ(core::ntpShmCreateMode(r.unit), r.createMode) << r.unit;
    }
}

TEST(NtpShmSample, APrivateUnitIsWrittenOnlyWhenRootMadeAndOwnsIt)
{
    const struct {
        int unit;
        std::uint32_t creator;
        std::uint32_t owner;
        bool trusted;
    } rows[] = {
        {0, 0, 0, true},       {1, 0, 0, true}, {0, 1000, 1000, false}, // a user was first
        {0, 1000, 0, false},                                            // and handed it to root afterwards
        {1, 0, 1000, false},                                            // root's, given to a user
        {2, 1000, 1000, true},                                          // public: anyone's, as ntpd's convention has it
        {255, 0, 0, true},
    };
    for (const auto& r : rows)
        EXPECT_EQ(core::ntpShmSegmentTrusted(r.unit, r.creator, r.owner), r.trusted)
            << r.unit << " made by " << r.creator << ", owned by " << r.owner;
}

} // namespace
