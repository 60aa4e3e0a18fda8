#include "core/clock_status.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using core::ClockStatus;
using core::DelaySource;

constexpr std::int64_t ms(std::int64_t v)
{
    return v * 1'000'000;
}

TEST(SpanText, SignRoundingAndUnits)
{
    const struct {
        std::int64_t ns;
        const char* text;
    } rows[] = {
        {ms(412), "+0,412 s"},
        {-ms(412), "-0,412 s"},
        {0, "+0,000 s"},
        {-499'999, "+0,000 s"}, // rounds to zero: no minus
        {-500'000, "-0,001 s"}, // halves away from zero
        {500'000, "+0,001 s"},
        {ms(412) + 499'999, "+0,412 s"},
        {ms(12'000), "+12,000 s"},
        {ms(59'999), "+59,999 s"},
        {ms(59'999) + 500'000, "+1:00 min"}, // rounded up into the next unit
        {-ms(4 * 60'000 + 5'999), "-4:05 min"},
        {ms(3'599'999), "+59:59 min"},
        {ms(3'600'000 + 2 * 60'000 + 59'400), "+1:02 h"},
        {ms(86'399'999), "+23:59 h"},
        {ms(86'400'000), "+1 Tag"},
        {-ms(999 * 86'400'000LL + 86'399'999), "-999 Tage"},
        {ms(1000 * 86'400'000LL), "+2,7 Jahre"},
        {-ms(1024LL * 7 * 86'400'000 + 3'000), "-19,6 Jahre"}, // a week-number rollover
        {std::numeric_limits<std::int64_t>::min(), "-292,2 Jahre"},
        {std::numeric_limits<std::int64_t>::max(), "+292,2 Jahre"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(core::spanText(r.ns), r.text) << r.ns;
}

TEST(StatusLine, SaysWhatIsKnown)
{
    const struct {
        ClockStatus status;
        const char* text;
    } rows[] = {
        {{ClockStatus::Gps::Current, ms(412), 250, DelaySource::Measured, {}, 60},
         "PC-Uhr zu GPS: +0,412 s · Verzögerung 250 ms, eingemessen"},
        {{ClockStatus::Gps::Current, -ms(3), -40, DelaySource::Configured, {}, 60},
         "PC-Uhr zu GPS: -0,003 s · Verzögerung -40 ms, eingestellt"},
        {{ClockStatus::Gps::Current, ms(412), 0, DelaySource::None, {}, 60},
         "PC-Uhr zu GPS: +0,412 s · Verzögerung: keine"},
        {{ClockStatus::Gps::NotYet, 0, 0, DelaySource::None, {}, 60},
         "PC-Uhr: noch keine GPS-Zeit · Verzögerung: keine"},
        {{ClockStatus::Gps::Lost, ms(5), 480, DelaySource::Configured, {}, 60},
         "PC-Uhr: keine GPS-Zeit · Verzögerung 480 ms, eingestellt"},
        {{ClockStatus::Gps::Current, ms(1), 0, DelaySource::None, std::size_t{12}, 60},
         "PC-Uhr zu GPS: +0,001 s · Verzögerung: keine, Einmessung 12/60"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(core::statusLineText(r.status), r.text);
}

TEST(StatusLine, AfterASetting)
{
    EXPECT_EQ(core::clockSetText(ms(412)), "PC-Uhr gestellt, Korrektur +0,412 s");
    EXPECT_EQ(core::clockSetText(-ms(877)), "PC-Uhr gestellt, Korrektur -0,877 s");
    EXPECT_EQ(core::clockSetText(ms(3 * 3'600'000)), "PC-Uhr gestellt, Korrektur +3:00 h");
}

} // namespace
