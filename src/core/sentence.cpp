#include "core/sentence.h"

namespace core {

bool SentenceAssembler::feed(char byte, std::int64_t arrivalNs)
{
    if (complete_) {
        buffer_.clear();
        complete_ = false;
    }
    if (!collecting_) {
        if (byte != '$')
            return false;
        buffer_.assign(1, '$');
        buffer_.reserve(kMaxLength);
        startNs_ = arrivalNs;
        collecting_ = true;
        return false;
    }
    if (buffer_.size() >= kMaxLength) {
        // Too long for any sentence: drop it and wait for the next "$".
        buffer_.clear();
        collecting_ = false;
        return byte == '$' ? feed(byte, arrivalNs) : false;
    }
    buffer_.push_back(byte);
    if (byte == '\n') {
        collecting_ = false;
        complete_ = true;
        return true;
    }
    return false;
}

void SentenceAssembler::reset()
{
    buffer_.clear();
    collecting_ = false;
    complete_ = false;
}

std::uint8_t nmeaChecksum(std::string_view body)
{
    std::uint8_t sum = 0;
    for (const char c : body)
        sum ^= static_cast<std::uint8_t>(c);
    return sum;
}

} // namespace core
