#pragma once
// The reception watchdog's count of unusable sentences.
#include <cstdint>
#include <string_view>

namespace core {

class ReceptionCountdown {
public:
    static constexpr std::uint16_t kStart = 120;

    void reset() { value_ = kStart; }
    // One watchdog step; true when this step brought the count to zero.
    bool step() { return --value_ == 0; }
    std::uint16_t value() const { return value_; }

private:
    std::uint16_t value_ = kStart;
};

// Whether a time sentence without a fix is a watchdog step. The count stands
// for about two minutes of a receiver that names its time once a second; one
// that names it ten times a second would end the program after 12 s of a cold
// start. So a sentence naming a fraction of a second (the 2nd to the 10th of
// such a second) is no step; one naming a whole second, or no time at all, is.
bool countsTowardWatchdog(std::string_view timeSentence);

} // namespace core
