#pragma once
// Taking NMEA sentences from a byte stream: "$" through the first line feed.
#include <cstddef>
#include <cstdint>
#include <optional>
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

// The two hex digits behind the first "*" of a sentence, of either case; nothing
// when there are not two.
std::optional<std::uint8_t> statedChecksum(std::string_view sentence);

// Whether a sentence ("$" first) states the checksum of the bytes between its "$"
// and its first "*".
bool checksumMatches(std::string_view sentence);

// Whether a sentence may be read at all: one that states a checksum must match
// it, so a sentence damaged on the line (a long cable, a loose plug, an overrun
// splicing two sentences) is never believed. A sentence without two hex digits
// behind its "*" is taken as it is: older receivers send none.
bool checksumAllows(std::string_view sentence);

// After fields of `original` were rewritten into `rewritten` (each with its "*"
// and two hex digits behind it): gives `rewritten` its own checksum off by as
// much as `original`'s was, so a right checksum stays right and a damaged
// sentence stays damaged. Without two hex digits behind "*" nothing changes.
enum class HexCase { AsReceived, Upper };
void carryChecksum(std::string_view original, std::string& rewritten, HexCase hexCase);

} // namespace core
