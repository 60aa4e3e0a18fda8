#pragma once
// Shifting the GPS hour and minute into the PC's time zone, the way the time
// label has always done it: whole hours from the zone's bias, then only the
// minute parts -30, +30 and +45.
#include <cstdint>

namespace core {

// The platform's answer to "which zone time is in force": no daylight time in
// this zone, standard time, daylight time, or no answer at all.
enum class ZoneResult { NoDaylight = 0, Standard = 1, Daylight = 2, Failed = 3 };

// Minutes, by the convention UTC = local time + bias: east of Greenwich the
// bias is negative (Central Europe: bias -60, standard 0, daylight -60).
struct ZoneInformation {
    ZoneResult result = ZoneResult::Failed;
    std::int32_t bias = 0;
    std::int32_t standardBias = 0;
    std::int32_t daylightBias = 0;
};

// Shifts shownHour and shownMinute (on entry the UTC hour and minute) into the
// zone. hour is the UTC hour. zoneMinutes is the minute part of the zone's
// offset (+30 for UTC+5:30, -30 for UTC-3:30); it is rewritten by every answer
// and kept when the zone gives none, so the caller keeps it from one call to
// the next (0 at start). Only the hour and the minute move, never the date.
void shiftToZone(int hour, int& shownHour, int& shownMinute, std::int32_t& zoneMinutes, const ZoneInformation& zone);

} // namespace core
