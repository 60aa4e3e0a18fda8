#include "core/time_sentence.h"

#include "captures.h"
#include "core/display.h"
#include "core/sentence.h"

#include <gtest/gtest.h>

namespace {

using Kind = core::TimeReading::Kind;

const std::string kBase = "$GPRMC,123519.000,A,4807.0380,N,01131.0000,E,0.02,31.66,150624,,,A*55\r\n";

TEST(TimeSentence, TakesTimeDateAndFraction)
{
    const auto r = core::readTimeSentence(kBase);
    ASSERT_EQ(r.kind, Kind::Fix);
    EXPECT_EQ(r.hour, 12);
    EXPECT_EQ(r.minute, 35);
    EXPECT_EQ(r.second, 19);
    EXPECT_EQ(r.millisecond, 0);
    EXPECT_EQ(r.day, 15);
    EXPECT_EQ(r.month, 6);
    EXPECT_EQ(r.year, 2024);
    EXPECT_EQ(core::timeLabelText(r.hour, r.minute), "12:35");
    EXPECT_EQ(
        core::readTimeSentence("$GPRMC,070501.250,A,4807.0380,N,01131.0000,E,0.02,31.66,010199,,,A*55\r\n").millisecond,
        250);
}

struct KindCase {
    const char* what;
    std::string sentence;
    Kind kind;
};

TEST(TimeSentence, ClassifiesByTypeAndNineteenthCharacter)
{
    const KindCase cases[] = {
        {"no fix", "$GPRMC,123519.000,V,4807.0380,N,01131.0000,E,0.02,31.66,150624,,,A*55\r\n", Kind::NoFix},
        {"no fix, empty fields", "$GPRMC,123519.000,V,,,,,,,150624,,,N*55\r\n", Kind::NoFix},
        {"two decimals", "$GPRMC,123519.00,A,4807.0380,N,01131.0000,E,0.02,31.66,150624,,,A*55\r\n", Kind::Dropped},
        {"position sentence", "$GPGGA,123519.000,A,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n",
         Kind::Dropped},
        {"small letter status", "$GPRMC,123519.000,a,4807.0380,N,01131.0000,E,0.02,31.66,150624,,,A*55\r\n",
         Kind::Dropped},
        {"shorter than 19", "$GPRMC,123519.000\r\n", Kind::Dropped},
        {"other talker", "$GNRMC,123519.000,A,4807.0380,N,01131.0000,E,0.02,31.66,150624,,,A*55\r\n", Kind::Dropped},
        {"wrong checksum", "$GPRMC,123519.000,A,4807.0380,N,01131.0000,E,0.02,31.66,150624,,,A*00\r\n", Kind::Fix},
        // Fields that do not convert drop the sentence instead of ending the program.
        {"letter in the time", "$GPRMC,1x3519.000,A,4807.0380,N,01131.0000,E,0.02,31.66,150624,,,A*55\r\n",
         Kind::Dropped},
        {"letter in the date", "$GPRMC,123519.000,A,4807.0380,N,01131.0000,E,0.02,31.66,15o624,,,A*55\r\n",
         Kind::Dropped},
        {"no date field", "$GPRMC,123519.000,A,4807.0380,N,01131.0000,E,0.02,31.66\r\n", Kind::Dropped},
        {"date cut short", "$GPRMC,123519.000,A,4807.0380,N,01131.0000,E,0.02,31.66,1506\r\n", Kind::Dropped},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::readTimeSentence(c.sentence).kind, c.kind) << c.what;
}

TEST(TimeSentence, EmptyCourseStillGivesTheDate)
{
    // Stationary receivers leave the course empty; the date is the field after the ninth comma.
    const auto r = core::readTimeSentence("$GPRMC,235959.999,A,4807.0380,N,01131.0000,E,0.00,,311299,,,A*55\r\n");
    ASSERT_EQ(r.kind, Kind::Fix);
    EXPECT_EQ(r.day, 31);
    EXPECT_EQ(r.month, 12);
    EXPECT_EQ(r.year, 2099);
    EXPECT_EQ(r.millisecond, 999);
}

TEST(TimeSentence, RealCapturesGiveTheirFirstFix)
{
    // name, first fix as hh:mm:ss dd.mm.yyyy, fixes, no-fix sentences
    struct Expect {
        const char* capture;
        const char* first;
        int fixes;
        int noFix;
    };
    const Expect expected[] = {
        {"bu353s4", "03:07:19 31.12.2014", 25, 0},
        {"haicom-305N", "09:53:04 08.04.2007", 68, 6},
        {"tn200", "", 0, 19},
        {"holux-gm-210", "", 0, 11},
        {"et-332", "", 19, 0},
        {"sl869", "", 8, 7},
        {"garmin-10x", "16:50:07 18.07.2010", 9, 5},
        {"telit-he910", "", 186, 0},
        {"bu353-glonass", "", 0, 0},
        {"ublox-lea-4h", "", 0, 0},
        {"quectel", "", 0, 0},
    };
    for (const auto& e : expected) {
        core::SentenceAssembler assembler;
        int fixes = 0;
        int noFix = 0;
        std::string first;
        for (const char c : testdata::readCapture(e.capture)) {
            if (!assembler.feed(c))
                continue;
            const auto r = core::readTimeSentence(assembler.sentence());
            if (r.kind == Kind::NoFix)
                ++noFix;
            if (r.kind != Kind::Fix)
                continue;
            if (fixes++ == 0) {
                char text[32];
                std::snprintf(text, sizeof text, "%02d:%02d:%02d %02d.%02d.%04d", r.hour, r.minute, r.second, r.day,
                              r.month, r.year);
                first = text;
            }
        }
        EXPECT_EQ(fixes, e.fixes) << e.capture;
        EXPECT_EQ(noFix, e.noFix) << e.capture;
        if (*e.first) {
            EXPECT_EQ(first, e.first) << e.capture;
        }
    }
}

} // namespace
