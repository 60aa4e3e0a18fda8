#include "core/zone.h"

namespace core {

void shiftToZone(int hour, int& shownHour, int& shownMinute, std::int32_t& zoneMinutes, const ZoneInformation& zone)
{
    bool answered = true;
    std::int64_t totalBias = 0;
    switch (zone.result) {
    case ZoneResult::NoDaylight:
    case ZoneResult::Standard:
        totalBias = std::int64_t{zone.bias} + zone.standardBias;
        break;
    case ZoneResult::Daylight:
        totalBias = std::int64_t{zone.bias} + zone.daylightBias;
        break;
    default:
        answered = false; // the hour stays UTC; the minute part of the last answer still applies
        break;
    }
    if (answered) {
        // Both truncate toward zero, so the remainder carries the sign of the bias.
        shownHour = static_cast<int>(hour - totalBias / 60);
        zoneMinutes = static_cast<std::int32_t>(-(totalBias % 60));
    }

    if (shownHour < 0)
        shownHour += 24;
    if (zoneMinutes == -30) {
        // Half an hour behind: one hour more behind, then half an hour forward.
        shownHour = shownHour == 0 ? 23 : shownHour - 1;
        shownMinute += 30;
    }
    if (zoneMinutes == 30)
        shownMinute += 30;
    if (zoneMinutes == 45)
        shownMinute += 45;
    if (shownMinute >= 60) {
        shownMinute -= 60;
        shownHour += 1;
    }
    if (shownHour > 24)
        shownHour -= 24;
    if (shownHour == 24)
        shownHour = 0;
}

} // namespace core
