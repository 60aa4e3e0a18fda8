#pragma once
// Taking NMEA sentences from a byte stream: "$" through the first line feed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace core {

class SentenceAssembler {
public:
    // A longer sentence is discarded without a word, so memory stays bounded
    // whatever the port delivers.
    static constexpr std::size_t kMaxLength = 256;

    // Takes one byte. Returns true when it closed a sentence, which sentence()
    // then holds ("$" and line feed included) until the next byte is fed.
    // `arrivalNs` is when the byte arrived on any monotonic scale; the arrival of
    // a sentence's "$" is kept as its start.
    bool feed(char byte, std::int64_t arrivalNs = 0);

    // Back to waiting for a "$".
    void reset();

    const std::string& sentence() const { return buffer_; }
    std::int64_t startNs() const { return startNs_; }
    bool collecting() const { return collecting_; }

private:
    std::string buffer_;
    std::int64_t startNs_ = 0;
    bool collecting_ = false;
    bool complete_ = false;
};

// XOR of the bytes between "$" and "*". Receivers send it as two hex digits.
std::uint8_t nmeaChecksum(std::string_view body);

} // namespace core
