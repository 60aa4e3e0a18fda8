#include "core/reception_countdown.h"

#include "core/nmea_fields.h"
#include "core/units.h"

namespace core {

bool countsTowardWatchdog(std::string_view timeSentence)
{
    // RMC, ZDA and GNS all carry their time in the first field.
    const auto field = sentenceField(timeSentence, 1);
    const auto ms = field ? fieldTimeOfDayMs(*field) : std::nullopt;
    return !ms || *ms % kMsPerSecond == 0;
}

} // namespace core
