#pragma once
// Text conversions with the exact rules the display and the sentence fields
// rely on. They never consult the C or C++ locale.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool isUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

// The value of a hexadecimal digit of either case, -1 for any other character.
inline int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Milliseconds from the decimals of a second ("25" of "19.25" gives 250): the
// first three digits, up to the first character that is no digit.
int millisecondsOf(std::string_view decimals);

// Integer conversion of a text: leading blanks, an optional "-" or "+", then
// decimal digits, or hexadecimal digits behind "$", "x", "X", "0x" or "0X".
// Anything else (the empty text, a trailing blank, a value beyond 32 bits)
// gives nothing.
std::optional<std::int32_t> toInt(std::string_view text);

// "%.2d": decimal, at least two digits, zeros in front.
std::string twoDigits(int value);

// A bounded text keeps at most `capacity` characters.
std::string bounded(std::string_view text, std::size_t capacity);

// Characters counted from 1, as the sentence layouts are described; a
// position outside the text gives '\0', which is no digit and no letter.
inline char charAt(std::string_view text, std::size_t position)
{
    return position >= 1 && position <= text.size() ? text[position - 1] : '\0';
}

// Part of a text from a 1-based start, at most `length` characters, stopping at
// its end.
std::string_view slice(std::string_view text, std::size_t start, std::size_t length);

} // namespace core
