#pragma once
// Setting the clock from a second, elevated copy of the program (Windows,
// where a user's everyday token lacks the system-time privilege): what the
// first copy hands over on the command line, how the elevated copy carries the
// instant on to its own moment, and what its exit code says back.
#include "core/units.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// The hidden option. Its value is the UTC instant (ns since 1970) and the
// reading of the machine-wide performance counter at which it held:
// "--elevated-set-clock=1718000000123456789@987654321".
inline constexpr std::string_view kElevatedSetClockOption = "--elevated-set-clock";

// How far the handed-over instant may lie from the PC clock: the elevated copy
// (and the clock service) sets nothing else, whatever it is asked. A day:
// wider than the 12 hours beyond which a click asks first
// (core::kFarFromPcClockMs), so a far-off time the user confirmed within a
// day still goes this way; beyond it only a process that holds the right
// itself sets the clock.
inline constexpr std::int64_t kElevatedReachMs = kMsPerDay;

// Whether an instant lies beyond that reach from the PC clock.
constexpr bool beyondElevatedReach(std::int64_t instantMs, std::int64_t pcUtcMs)
{
    return instantMs - pcUtcMs > kElevatedReachMs || pcUtcMs - instantMs > kElevatedReachMs;
}

struct ElevatedRequest {
    std::int64_t utcNs = 0;
    std::int64_t counter = 0; // performance counter ticks
    friend bool operator==(const ElevatedRequest&, const ElevatedRequest&) = default;
};

std::string formatElevatedArgument(const ElevatedRequest& request);

enum class ElevatedParse {
    Taken,
    Malformed,  // not one argument as formatElevatedArgument writes it
    OutOfReach, // more than kElevatedReachMs from the PC clock
};

struct ParsedElevatedArgument {
    ElevatedParse status = ElevatedParse::Malformed;
    ElevatedRequest request;
};

// One argument of the command line, checked against the PC clock's reading
// (UTC ms): only digits where digits belong, nothing before or after.
ParsedElevatedArgument parseElevatedArgument(std::string_view argument, std::int64_t pcUtcMs);

// The request's instant carried on to the counter's reading counterNow, in
// whole ms rounded to the nearest. Nothing when the counter ran backwards, its
// frequency is not positive, or more than kElevatedReachMs passed.
std::optional<std::int64_t> carriedUtcMs(const ElevatedRequest& request, std::int64_t counterNow,
                                         std::int64_t counterFrequency);

// The elevated copy's exit code. A refusal by the system carries its error
// code (GetLastError) with kSystemErrorExit's bit, which no crash status and no
// small exit code has.
enum class ElevatedOutcome {
    Set,
    SystemError, // the system refused; systemError says why
    Malformed,
    OutOfReach,
    Unknown, // an exit code this program does not give (a crash, a kill)
};

struct ElevatedExit {
    ElevatedOutcome outcome = ElevatedOutcome::Unknown;
    std::uint32_t systemError = 0; // SystemError: the error; Unknown: the exit code
    friend bool operator==(const ElevatedExit&, const ElevatedExit&) = default;
};

inline constexpr std::uint32_t kSystemErrorExit = 0x2000'0000;
inline constexpr std::uint32_t kMalformedExit = 0x2F00'0001;
inline constexpr std::uint32_t kOutOfReachExit = 0x2F00'0002;

std::uint32_t exitCodeFor(ElevatedOutcome outcome, std::uint32_t systemError = 0);
ElevatedExit elevatedExitFrom(std::uint32_t exitCode);

} // namespace core
