#pragma once
// Replaying what a receiver sent: a capture cut into its one-second bursts and
// sentences moved to another instant. The text side only; the pacing is in
// pacing.h and schedule.h.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace replay {

// What a receiver sends in one second.
struct Burst {
    // The lines as captured, each with its line end (only the last line of a
    // capture may lack one).
    std::vector<std::string> lines;
    // The time field that opened the burst ("" for a receiver without time);
    // none when the burst holds no sentence with a time field.
    std::optional<std::string> time;
};

// Cuts a capture into bursts. Its comment lines (support::withoutComments) are
// left out. A sentence with a time field
// opens a new burst when its time differs from the burst's time, or when a
// sentence of its kind is already in the burst: a receiver without time (or a
// stuck clock) still sends one burst per second. Every other line (sentences
// without time, noise) joins the current burst.
std::vector<Burst> groupIntoBursts(std::string_view capture);

// The UTC time field (hhmmss with any number of decimals) of RMC, GGA, GLL,
// GNS, ZDA, GST, GBS and GRS sentences of any two-letter talker. An empty field
// gives an empty view; no such field, or one that is no time, gives nothing.
std::optional<std::string_view> sentenceTime(std::string_view line);

struct UtcSecond {
    int year = 2000; // four digits
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0; // a burst of a receiver that sends more often than once a second
};

// The line moved to the instant `at`: every time field reads `at` with as many
// decimals as before (the first of its milliseconds, zeros beyond); the date of RMC (ddmmyy) and of ZDA (dd, mm,
// yyyy) reads at's date. Empty fields stay empty. The two hex digits after "*"
// are recomputed and stay as wrong as they were; a sentence without them gets
// none. Lines with nothing to move come back unchanged.
std::string retime(std::string_view line, const UtcSecond& at);

// The line ending in CR LF instead of its own line end (or none).
std::string withCrLf(std::string_view line);

// The line without its LF, CR LF or CR at the end.
std::string_view withoutLineEnd(std::string_view line);

} // namespace replay
