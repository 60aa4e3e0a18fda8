#pragma once
// Sentences for tests as a sound receiver sends them: the intakes drop a
// sentence whose checksum does not match, so a sentence built or changed by a
// test gets the checksum of its own bytes.
#include "core/sentence.h"

#include <string>
#include <string_view>

namespace testdata {

// `text` with the two hex digits behind its first "*" set to the checksum of
// the bytes between its "$" and that "*". A text without two hex digits there
// comes back as it was.
inline std::string withRightChecksum(std::string text)
{
    const auto star = text.find('*');
    if (text.empty() || text[0] != '$' || !core::statedChecksum(text))
        return text;
    const std::uint8_t sum = core::nmeaChecksum(std::string_view(text).substr(1, star - 1));
    constexpr std::string_view kHex = "0123456789ABCDEF";
    text[star + 1] = kHex[sum >> 4];
    text[star + 2] = kHex[sum & 0xF];
    return text;
}

// "$" + body + "*" + its checksum + CR LF.
inline std::string sentence(std::string_view body)
{
    return withRightChecksum("$" + std::string(body) + "*00\r\n");
}

} // namespace testdata
