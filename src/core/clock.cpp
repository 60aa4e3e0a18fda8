#include "core/clock.h"

#include <algorithm>
#include <cstdio>

namespace core {

namespace {

bool isLeapYear(std::int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(std::int64_t year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

} // namespace

// Counting in 400-year eras that begin on 1 March, so the leap day is the last
// day of its year and every month's start follows one formula.
std::int64_t daysFromCivil(CivilDate date)
{
    // Months outside 1 to 12 roll over into the years around.
    std::int64_t year = date.year + floorDiv(date.month - 1, 12);
    const std::int64_t month = date.month - 1 - floorDiv(date.month - 1, 12) * 12 + 1;
    if (month <= 2)
        --year;
    const std::int64_t era = floorDiv(year, 400);
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t monthFromMarch = month > 2 ? month - 3 : month + 9;
    const std::int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + date.day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

CivilDate civilFromDays(std::int64_t days)
{
    days += 719468;
    const std::int64_t era = floorDiv(days, 146097);
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const std::int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return {static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)};
}

bool isRealDate(CivilDate date)
{
    return date.month >= 1 && date.month <= 12 && date.day >= 1 && date.day <= daysInMonth(date.year, date.month);
}

LocalDateTime localFromUtc(std::int64_t utcMs, std::int32_t offsetSeconds)
{
    const std::int64_t localMs = utcMs + std::int64_t{offsetSeconds} * 1000;
    const std::int64_t days = floorDiv(localMs, kMsPerDay);
    return {civilFromDays(days), localMs - days * kMsPerDay};
}

std::int64_t sentenceUtcMs(const TimeReading& reading)
{
    return daysFromCivil({reading.year, reading.month, reading.day}) * kMsPerDay + timeOfDayMs(reading);
}

std::int64_t timeOfDayMs(const TimeReading& reading)
{
    const std::int64_t seconds = (std::int64_t{reading.hour} * 60 + reading.minute) * 60 + reading.second;
    return seconds * 1000 + reading.millisecond;
}

bool isRealTimeOfDay(const TimeReading& reading)
{
    return reading.hour >= 0 && reading.hour <= 23 && reading.minute >= 0 && reading.minute <= 59 && reading.second >= 0
           && reading.second <= 60 && reading.millisecond >= 0 && reading.millisecond <= 999;
}

bool isRealInstant(const TimeReading& reading)
{
    return isRealDate({reading.year, reading.month, reading.day}) && isRealTimeOfDay(reading);
}

namespace {

// The receiver's date as the rule reads it: its day (since 1970) and the
// 1024-week cycles it was moved forward by.
struct ReceiverDay {
    std::int64_t day = 0;
    int cycles = 0;
};

ReceiverDay receiverDay(CivilDate date, std::int64_t builtDay)
{
    if (builtDay == 0)
        return {daysFromCivil(date)};
    // A two-digit year names its century only by where it lies: within 80
    // years before and 20 after the build year, so that a receiver two cycles
    // back (1987 for 2026, sent as "87") is not read as 2087.
    const int builtYear = civilFromDays(builtDay).year;
    CivilDate inWindow = date;
    inWindow.year = static_cast<int>(date.year - 100 * floorDiv(std::int64_t{date.year} - (builtYear - 80), 100));
    if (!isRealDate(inWindow)) // 29 February of a year that is a leap year only in the other century
        inWindow = date;
    const std::int64_t day = daysFromCivil(inWindow);
    if (day >= builtDay)
        return {day};
    const std::int64_t cycles = (builtDay - day + kRolloverDays - 1) / kRolloverDays;
    return {day + cycles * kRolloverDays, static_cast<int>(cycles)};
}

} // namespace

std::optional<GpsInstant> gpsInstant(const TimeReading& reading, std::int64_t sinceNamedMs, std::int64_t pcUtcMs,
                                     const DateRule& rule)
{
    if (!isRealTimeOfDay(reading))
        return std::nullopt;
    GpsInstant instant;
    const CivilDate date{reading.year, reading.month, reading.day};
    const std::int64_t timeOfDay = timeOfDayMs(reading);
    if (rule.receiverDate && isRealDate(date)) {
        const ReceiverDay day = receiverDay(date, rule.builtDay);
        instant.namedUtcMs = day.day * kMsPerDay + timeOfDay;
        instant.receiverDate = true;
        instant.rolloverWeeks = day.cycles * 1024;
    } else {
        // The time of day on the UTC day that puts it nearest the PC clock's
        // reading of the named second.
        const std::int64_t reference = pcUtcMs - sinceNamedMs;
        instant.namedUtcMs = floorDiv(reference - timeOfDay + kMsPerDay / 2, kMsPerDay) * kMsPerDay + timeOfDay;
    }
    instant.utcMs = instant.namedUtcMs + sinceNamedMs;
    instant.farFromPcClock = instant.utcMs - pcUtcMs > kFarFromPcClockMs || pcUtcMs - instant.utcMs > kFarFromPcClockMs;
    return instant;
}

std::string germanDateTime(const LocalDateTime& local)
{
    const std::int64_t seconds = local.msOfDay / 1000;
    char text[40];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", local.date.day, local.date.month, local.date.year,
                  static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60));
    return text;
}

} // namespace core
