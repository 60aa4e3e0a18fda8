#pragma once
// What the window would show for each sentence, one tab-separated line per
// sentence that an intake takes or counts. The core of nmea-decode.
#include "core/zone.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

struct DecodeSettings {
    // Set: "Auto (NZ /SZ)" on a PC in a zone that gives this information at a
    // UTC instant (ms since 1970), asked at each time sentence's own instant.
    // Empty: "UTC".
    std::function<ZoneInformation(std::int64_t utcMs)> zoneAt;
};

// What lives on from one sentence to the next, as in the window.
struct DecodeState {
    std::int32_t zoneMinutes = 0;
};

// Lines for one assembled sentence as the intakes read it (sentenceForIntakes:
// none for a damaged sentence), handed to each intake as the first sentence of
// a fresh intake.
std::vector<std::string> decodeSentence(std::string_view sentence, const DecodeSettings& settings, DecodeState& state);
// The same for a sentence decoded on its own.
std::vector<std::string> decodeSentence(std::string_view sentence, const DecodeSettings& settings);

} // namespace core
