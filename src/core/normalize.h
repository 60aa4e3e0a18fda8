#pragma once
// One layout for the two sentences the intakes read, whatever the receiver.
//
// The intakes find their fields at fixed character positions, which hold only
// for "$GPRMC" and "$GPGGA" with the time as hhmmss.sss, the latitude as
// ddmm.mmmm and the longitude as dddmm.mmmm. Multi-constellation receivers
// send other talkers ("$GNRMC", "$GLGGA", ...), many send hhmmss or
// hhmmss.ss, many send more or fewer decimals of minutes. This stage sits
// between the sentence assembly and the intakes and rewrites such sentences
// into that one layout, so that the intakes stay as they are.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// An RMC or GGA sentence of any talker (two upper-case letters, the first not
// the "P" of proprietary sentences) comes back as
// - talker "GP";
// - the time, when it reads hhmmss with or without decimals, as hhmmss.sss:
//   decimals padded with zeros or cut to three;
// - latitude and longitude, when they read as digits with at most one point,
//   as ddmm.mmmm and dddmm.mmmm: the minutes' decimals padded with zeros or cut
//   (not rounded) to four; the whole part padded with leading zeros, or rid
//   of leading zeros, to four (latitude) or five (longitude) digits. Both keep
//   the value; a whole part that is too long without its zeros (a bogus 360
//   degrees) stays as it came;
// - the two hex digits behind "*" changed by what the rewrite changed, in the
//   case the receiver wrote them: a sentence whose checksum was right is right
//   again, and a wrong one stays wrong by as much, so a damaged sentence does
//   not pass for a sound one. A sentence without checksum gets none.
// Every other byte, the line end included, stays; fields that are empty or do
// not read as above stay as they are. A sentence that needs none of this, and
// every other sentence, comes back byte for byte as it was. Applying it twice
// gives what applying it once gives.
//
// Bounds: the result is at most kNormalizedGrowth bytes longer than the
// sentence, and never longer than the sentence assembly's limit unless the
// sentence itself was: a sentence that padding would push past it stays as it
// came.
std::string normalizeSentence(std::string_view sentence);

// The same without a copy of what stays as it came: either `sentence` itself or
// the rewrite, which is kept in `storage` (valid while both live unchanged).
std::string_view normalizeSentence(std::string_view sentence, std::string& storage);

// What the intakes read of an assembled sentence, decided in this one place for
// the window, the decoder and every other reader: nothing for a sentence whose
// stated checksum does not match (dropped like any unusable sentence, counted
// nowhere), otherwise the sentence in the one layout (normalizeSentence, with
// `storage` as there).
std::optional<std::string_view> sentenceForIntakes(std::string_view assembled, std::string& storage);

// The most that padding adds: four bytes to the time (".000"), eight to a
// latitude of one digit, nine to such a longitude.
inline constexpr std::size_t kNormalizedGrowth = 21;

} // namespace core
