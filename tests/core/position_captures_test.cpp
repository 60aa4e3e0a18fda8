// The real receivers' captures through sentence assembly and the decoder: the
// position lines the window would show, checked against values worked out by
// hand from the sentences (south, west and beyond 100 degrees among them).
#include "captures.h"
#include "core/display.h"
#include "core/sentence.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

std::vector<std::string> positionLines(const std::string& capture)
{
    core::SentenceAssembler assembler;
    std::vector<std::string> lines;
    for (const char byte : testdata::readCapture(capture)) {
        if (!assembler.feed(byte))
            continue;
        for (auto& line : core::decodeSentence(assembler.sentence(), core::DecodeSettings{})) {
            if (line.rfind("position\t", 0) == 0)
                lines.push_back(std::move(line));
        }
    }
    return lines;
}

struct Expected {
    std::size_t taken;                        // sentences that pass every test
    std::map<std::size_t, std::string> lines; // index among the taken ones -> line
};

const std::map<std::string, Expected>& expectations()
{
    static const std::map<std::string, Expected> table = {
        // $GPGGA,030719.000,3747.0873,S,17518.8938,E,1,08,1.1,59.9,M,...
        {"bu353s4", {25, {{0, "position\tRF72PF\tHöhe: 59   Satelliten: 08\tLat: -37.784788\t  Lon: 175.314896"}}}},
        // The first fix reports 00 satellites and is dropped; then
        // $GPGGA,095305.802,2712.6547,S,15303.1350,E,1,04,21.1,3.0,M,...
        {"haicom-305N", {67, {{0, "position\tQG62MS\tHöhe: 3   Satelliten: 04\tLat: -27.210911\t  Lon: 153.05225"}}}},
        // $GPGGA,153347.000,3940.6986,N,07544.9356,W,1,09,1.3,75.2,M,-33.8,M,,0000*53
        {"et-332", {19, {{0, "position\tFM29DQ\tHöhe: 75   Satelliten: 09\tLat: 39.67831\t  Lon: -75.748926"}}}},
        // $GPGGA,165007.000,4143.6058,N,08338.0778,W,1,06,1.5,204.3,M,...; quality 6 and no-fix sentences dropped.
        {"garmin-10x",
         {9,
          {{0, "position\tEN81ER\tHöhe: 204   Satelliten: 06\tLat: 41.726763\t  Lon: -83.63463"},
           // $GPGGA,165045.000,4143.6024,N,08338.0864,W,1,04,2.0,183.5,M,...
           {4, "position\tEN81ER\tHöhe: 183   Satelliten: 04\tLat: 41.726706\t  Lon: -83.634773"}}}},
        // Seven sentences without fix first, then
        // $GPGGA,102143.000,3340.7732,S,15117.4478,E,1,03,4.1,063.76,M,...
        {"sl869", {8, {{0, "position\tQF56PH\tHöhe: 063   Satelliten: 03\tLat: -33.679553\t  Lon: 151.290796"}}}},
        // The first fix has a two-decimal time, which normalising pads:
        // $GPGGA,105153.71,5050.4122,N,00420.8266,E,1,04,2.25,109.44,M,,M,,*77; then
        // $GPGGA,105153.408,5050.4122,N,00420.8265,E,1,04,2.25,109.0,M,,M,,0000*7E
        {"telit-he910",
         {187,
          {{0, "position\tJO20EU\tHöhe: 109   Satelliten: 04\tLat: 50.840203\t  Lon: 04.34711"},
           {1, "position\tJO20EU\tHöhe: 109   Satelliten: 04\tLat: 50.840203\t  Lon: 04.347108"}}}},
        // One-digit satellite counts: $GPGGA,081412.000,5541.1956,N,03737.2877,E,1,5,4.87,66.2,M,...
        {"bu353-glonass", {8, {{0, "position\tKO85TQ\tHöhe: 66   Satelliten: 5\tLat: 55.686593\t  Lon: 37.621461"}}}},
        // Never a fix.
        {"tn200", {0, {}}},
        {"holux-gm-210", {0, {}}},
        // Two-decimal time and five decimals of minutes, cut to four:
        // $GPGGA,030858.00,4907.85331,N,12243.19743,W,1,03,9.97,516.7,M,-16.7,M,,*6C
        {"ublox-lea-4h",
         {9, {{0, "position\tCN89PD\tHöhe: 516   Satelliten: 03\tLat: 49.130888\t  Lon: -122.719956"}}}},
        // Two-decimal time and six decimals of minutes, cut to four:
        // $GPGGA,022021.00,3644.759368,S,17444.072860,E,1,07,1.1,56.1,M,37.0,M,,*49
        {"quectel", {34, {{0, "position\tRF73IG\tHöhe: 56   Satelliten: 07\tLat: -36.745988\t  Lon: 174.734546"}}}},
    };
    return table;
}

TEST(PositionCaptures, EveryCaptureGivesTheLinesWorkedOutByHand)
{
    for (const auto& name : testdata::captureNames()) {
        SCOPED_TRACE(name);
        const auto found = expectations().find(name);
        ASSERT_NE(found, expectations().end()) << "no expectation for this capture";
        const auto lines = positionLines(name);
        EXPECT_EQ(lines.size(), found->second.taken);
        for (const auto& [index, line] : found->second.lines) {
            ASSERT_LT(index, lines.size());
            EXPECT_EQ(lines[index], line);
        }
    }
}

} // namespace
