#pragma once
// The reception watchdog's count of unusable sentences.
#include <cstdint>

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

} // namespace core
