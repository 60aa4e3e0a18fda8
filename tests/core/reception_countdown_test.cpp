#include "core/reception_countdown.h"

#include <gtest/gtest.h>

namespace {

TEST(ReceptionCountdown, AStepIsAWholeSecondOrNoTime)
{
    const struct {
        const char* sentence;
        bool counts;
    } cases[] = {
        {"$GPRMC,123520.000,V,,,,,,,150624,,,N*7E\r\n", true},  // once a second
        {"$GPRMC,123520,V,,,,,,,150624,,,N*7E\r\n", true},      // no decimals
        {"$GPRMC,,V,,,,,,,,,,N*53\r\n", true},                  // a cold receiver names no time yet
        {"$GPRMC,123520.100,V,,,,,,,150624,,,N*7F\r\n", false}, // the 2nd tenth of a fast one
        {"$GPRMC,123520.900,V,,,,,,,150624,,,N*76\r\n", false},
        {"$GNGNS,123520.50,,,,,NN,00,,,,,*5C\r\n", false},
        {"$GPZDA,123521.00,,,,00,00*4F\r\n", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::countsTowardWatchdog(c.sentence), c.counts) << c.sentence;
}

} // namespace
