#pragma once
// What the window shows for a sentence: the time label, with the zone shift,
// and the position line, as the locator or as latitude and longitude. The
// window and nmea-decode both take their texts from here, so what nmea-decode
// prints is what the window would show. Where the labels stand is the window's
// business; these are the texts alone.
#include "core/position.h"
#include "core/time_sentence.h"
#include "core/zone.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// The time label's text after a time sentence without fix.
inline constexpr std::string_view kTimeLabelNoFix = "- -:- -";

// The text of the time label: "%.2d" + ":" + "%.2d".
std::string timeLabelText(int hour, int minute);

// What lives on from one sentence to the next: the minute part of the zone's
// offset, which a zone without an answer leaves as it was (see shiftToZone),
// and which sentences give the time. The window tells the watch every
// sentence as it arrives; decodeSentence tells it each sentence it decodes.
struct DisplayState {
    std::int32_t zoneMinutes = 0;
    TimeSentenceWatch timeSentences;
};

// "Auto (NZ /SZ)": the PC zone's information, asked with the UTC instant the
// sentence names (ms since 1970), only for a sentence with a fix. Empty: "UTC".
using ZoneAt = std::function<ZoneInformation(std::int64_t sentenceUtcMs)>;

struct TimeDisplay {
    TimeReading reading; // what the sentence says, in UTC
    // The time label: the hour and minute, shifted into the zone when there is
    // one ("14:35"); kTimeLabelNoFix without fix; empty for a dropped sentence.
    std::string label;
};

// One sentence as the time intake reads it (the one layout, see
// sentenceForIntakes), with the time sources the state's watch has found.
TimeDisplay displayTime(std::string_view sentence, const ZoneAt& zoneAt, DisplayState& state);

// The window's choice for the position line.
enum class PositionView { Locator, LatLon };

// What the three labels of the position line show, in UTF-8.
struct PositionTexts {
    std::string label5, label6, label7;
};

// Locator: the locator, the altitude line, nothing in the third label.
// LatLon: "Lat: 48.1173", the altitude line, "  Lon: 11.516666"; a southern
// latitude and a western longitude (by the locator's rule) carry a "-" before
// the number. Nothing is ever cut.
PositionTexts positionTexts(const PositionFix& fix, PositionView view);

// "Höhe: 545   Satelliten: 08" (UTF-8); the limits count single-byte
// characters, so nothing within the fields' capacities is cut.
std::string altitudeLine(std::string_view altitude, std::string_view satellites);

// nmea-decode: the same texts as one tab-separated line per sentence that an
// intake takes or counts.
struct DecodeSettings {
    // Set: "Auto (NZ /SZ)" on a PC in a zone that gives this information at a
    // UTC instant, asked at each time sentence's own instant. Empty: "UTC".
    ZoneAt zoneAt;
    // The capture as a whole holds no RMC: its ZDA and GNS give the time from
    // the first on. (The window learns that from the line within its first
    // seconds; see TimeSentenceWatch.)
    bool withoutRmc = false;
};

// Whether a whole capture holds an RMC sentence of any talker that the
// checksum gate lets through: DecodeSettings::withoutRmc is the opposite.
bool captureHoldsRmc(std::string_view capture);

// Lines for one assembled sentence as the intakes read it (sentenceForIntakes:
// none for a damaged sentence), handed to each intake as the first sentence of
// a fresh intake: "time", the label and the UTC date and time (2000-00-00 when
// the sentence names no date); "nofix"; and
// "position", the locator view's two texts and the latitude/longitude view's
// first and third.
std::vector<std::string> decodeSentence(std::string_view sentence, const DecodeSettings& settings, DisplayState& state);
// The same for a sentence decoded on its own.
std::vector<std::string> decodeSentence(std::string_view sentence, const DecodeSettings& settings);

} // namespace core
