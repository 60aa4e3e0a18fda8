#pragma once
// Real numbers to and from text with fixed rules: the decimal separator is an
// argument, never the C or C++ locale.
#include <string>
#include <string_view>

namespace core {

struct RealReading {
    // The whole text is one number: blanks (spaces only), an optional sign,
    // digits, optionally the separator and more digits, optionally an exponent
    // ("E" or "e", an optional sign, at least one digit), nothing after it, and
    // at least one digit before the exponent.
    bool complete = false;
    // The number when complete (infinite beyond the range of a double, zero
    // below it). Otherwise the digits of the whole and the decimal part read
    // before the failing character, taken together as one whole number, with
    // neither separator, exponent nor sign applied: "12.5x" gives 125.
    double value = 0;
};

RealReading readReal(std::string_view text, char separator);

// A finite value as decimal text with at most 15 significant digits, the last
// one rounded, trailing zeros and a bare separator removed, always in plain
// positional notation: 0.0000983333333333333 rather than 9.83e-05. Zero is
// "0". Infinities and NaN give "INF", "-INF" and "NAN".
std::string significantText(double value, char separator);

} // namespace core
