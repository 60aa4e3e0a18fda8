#pragma once
// What the time intake takes from a recommended-minimum sentence ($GPRMC).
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
    int day = 0;
    int month = 0;
    int year = 0; // 2000 to 2099
};

// Classifies one assembled sentence ("$" through the line feed). The status is
// the 19th character, which it is when the time field reads hhmmss.sss; the
// date is the field after the ninth comma. A sentence whose time or date does
// not convert is dropped.
TimeReading readTimeSentence(std::string_view sentence);

} // namespace core
