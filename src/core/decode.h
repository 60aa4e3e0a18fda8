#pragma once
// What the window would show for each sentence, one tab-separated line per
// sentence that an intake takes or counts. The core of nmea-decode.
#include <string>
#include <string_view>
#include <vector>

namespace core {

struct DecodeSettings {
};

// Lines for one assembled sentence, handed to each intake as the first
// sentence of a fresh intake.
std::vector<std::string> decodeSentence(std::string_view sentence, const DecodeSettings& settings);

} // namespace core
