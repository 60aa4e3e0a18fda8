#pragma once
// What the time intake takes from a time sentence: the recommended minimum
// ($GPRMC) as receivers have always sent it, and, from a receiver that sends
// no RMC, ZDA (date and time) and GNS (time only).
#include "core/sentence.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

struct TimeReading {
    enum class Kind {
        Dropped, // not a time sentence the intake can use; counted nowhere
        NoFix,   // a time sentence whose receiver has no valid fix
        Fix,     // a time sentence with a valid fix: the fields below hold it
    };
    Kind kind = Kind::Dropped;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0; // the sentence's fraction of a second
    // Day 0 of month 0 of 2000: the receiver names no date (an RMC's 000000,
    // a GNS); only the time of day counts then.
    int day = 0;
    int month = 0;
    int year = 0; // RMC: 2000 to 2099; ZDA: the four digits it sends
};

// Classifies one assembled sentence ("$" through the line feed) as an RMC.
// The status is the 19th character, which it is when the time field reads
// hhmmss.sss; the date is the field after the ninth comma. A sentence whose
// time or date does not convert is dropped.
TimeReading readTimeSentence(std::string_view sentence);

// Which sentences give the time, as the line has shown so far.
struct TimeSources {
    // The receiver sends no RMC: its ZDA and GNS give the time. A receiver that
    // sends RMC gives it there alone, as it always has.
    bool zdaAndGns = false;
    // Whether the receiver has a fix, as its last GGA or GNS said (nothing
    // before either came). A ZDA says nothing of the fix it was made with.
    std::optional<bool> positionFix;
};

// The same, and with `sources.zdaAndGns` also ZDA and GNS of any talker, read
// by their fields:
// - ZDA: time, day, month and four-digit year; all three date fields empty
//   name no date. No fix while the last GGA or GNS said so, or while the time
//   field is empty.
// - GNS: the time, no date. No fix when every system's mode letter is "N"
//   (or there is none).
// A time or date that does not convert drops the sentence, as for RMC.
TimeReading readTimeSentence(std::string_view sentence, const TimeSources& sources);

// What the line has shown about its time sentences, from every sentence in
// the order they came, whichever intake reads it or none: whether the
// receiver sends RMC, whether it has a fix, and the newest instant a time
// sentence named.
class TimeSentenceWatch {
public:
    // A whole second named without an RMC: the sentences naming three
    // different times in a row (the first may have begun before the watch).
    static constexpr int kSecondsToKnow = 3;

    // A new connection or line speed: what came before says nothing of what follows.
    void watchFrom();
    // Every byte the port delivers, on arrival.
    void arrived(char byte);
    // Every assembled sentence ("$" through the line feed), in order. A
    // damaged one says nothing.
    void sentence(std::string_view assembled);
    // A capture known as a whole: it holds no RMC, so its ZDA and GNS give the
    // time from the first on.
    void knownWithoutRmc() { knownWithoutRmc_ = true; }

    TimeSources sources() const;

    // Whether, after the fix `reading` was read from, a time sentence the
    // intake would take (see readTimeSentence with sources()) came that names
    // another instant, with a fix or without: the fix waited in a buffer while
    // the receiver went on, and is no longer its present. A reading without a
    // fix is never superseded: it shows no time and ends no intake.
    bool superseded(const TimeReading& reading) const;

private:
    SentenceAssembler assembler_;
    std::string normalized_;
    bool rmcSeen_ = false;
    bool knownWithoutRmc_ = false;
    int secondsSeen_ = 0; // different named times in a row since the watch began, up to kSecondsToKnow
    std::optional<std::int64_t> lastNamedMs_;
    std::optional<bool> positionFix_;
    // The instant (ms of the day) of the newest time sentence the intake would take.
    std::optional<std::int64_t> newestMs_;
};

} // namespace core
