#pragma once
// Which instant a time sentence names, with the one date rule, carried on to
// the present; and calendar arithmetic on UTC milliseconds.
#include "core/time_sentence.h"
#include "core/units.h"

#include <cstdint>
#include <optional>
#include <string>

namespace core {

// A date of the proleptic Gregorian calendar.
struct CivilDate {
    int year = 1970;
    int month = 1;
    int day = 1;
    friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// Days since 1970-01-01 and back. A date that does not exist (day 0, 31 April)
// is counted on from the month's start, as a calendar would roll it over.
std::int64_t daysFromCivil(CivilDate date);
CivilDate civilFromDays(std::int64_t days);

// Whether the date exists: month 1 to 12, day within its month (29 February in
// leap years only).
bool isRealDate(CivilDate date);

// A date and a time of day on some clock, the time in milliseconds since its
// midnight (0 to 86'399'999).
struct LocalDateTime {
    CivilDate date;
    std::int64_t msOfDay = 0;
    friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// The reading of a clock offsetSeconds ahead of UTC (local = UTC + offset).
LocalDateTime localFromUtc(std::int64_t utcMs, std::int32_t offsetSeconds);

// The UTC instant (ms since 1970) of a taken time sentence, its fraction of a
// second included. Fields out of range are counted on, never checked here.
std::int64_t sentenceUtcMs(const TimeReading& reading);

// The same within its UTC day: ms since midnight, as the burst tracking names a second.
std::int64_t timeOfDayMs(const TimeReading& reading);

// Whether the sentence names a real time of day: hour 0 to 23, minute 0 to 59,
// second 0 to 60 (60 being a leap second), fraction 0 to 999.
bool isRealTimeOfDay(const TimeReading& reading);

// Whether the sentence names a real instant: a real time of day on a date that
// exists. A receiver without a date yet sends day 0, which must never reach the
// clock as a date.
bool isRealInstant(const TimeReading& reading);

// The one rule for which instant a fix names, for everything that uses GPS
// time: the click, keeping, the status line, the tray, the time daemon's
// sample, the delay measurement and "Verlauf".
struct DateRule {
    // "Datum": the receiver's own date when it names a real one. Without it,
    // and for a receiver without a date (none yet, or a sentence that names
    // none), the time of day is placed nearest the PC clock's present, within
    // half a day either way: the PC keeps its date, and midnight in any zone
    // comes out right, as the instant is decided in UTC and the zone only
    // changes how it reads.
    bool receiverDate = true;
    // The day the program was built (days since 1970). A receiver's date
    // before it is a GPS week-number rollover (an older receiver names a date
    // 1024 weeks back): moved forward by the fewest whole 1024-week cycles
    // that bring it to that day or later, as gpsd does. Its two-digit year is
    // taken within 80 years before and 20 after the build year. 0: not known,
    // the date is taken as it is.
    std::int64_t builtDay = 0;
};

// Beyond this the instant is far from the PC's clock: a click asks first,
// keeping never corrects from it and the time daemon is not fed it.
inline constexpr std::int64_t kFarFromPcClockMs = kMsPerDay / 2;
inline constexpr std::int64_t kRolloverDays = 1024 * 7;

struct GpsInstant {
    std::int64_t namedUtcMs = 0; // the instant the fix names, on the date the rule gave it
    std::int64_t utcMs = 0;      // GPS time now: namedUtcMs plus the time since the named second
    bool receiverDate = false;   // the receiver's date (else the time of day nearest the PC clock)
    int rolloverWeeks = 0;       // how far the receiver's date was moved forward (1024, 2048, ...)
    bool farFromPcClock = false; // more than kFarFromPcClockMs from the PC clock's present
    friend bool operator==(const GpsInstant&, const GpsInstant&) = default;
};

// GPS time now from a fix: `sinceNamedMs` from the second it names to now
// (the receiver's delay plus the time since its burst began), `pcUtcMs` the
// PC's clock now. Nothing when the fix names no real time of day.
std::optional<GpsInstant> gpsInstant(const TimeReading& reading, std::int64_t sinceNamedMs, std::int64_t pcUtcMs,
                                     const DateRule& rule);

// The day of a UTC instant in seconds since 1970, for DateRule::builtDay.
constexpr std::int64_t dayOfUtcSeconds(std::int64_t utcSeconds)
{
    return floorDiv(utcSeconds, 86'400);
}

// A clock reading as German users write it: "15.06.2024 14:35:19".
std::string germanDateTime(const LocalDateTime& local);

} // namespace core
