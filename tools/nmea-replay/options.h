#pragma once
// nmea-replay's command line.
#include "scenarios.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace replay {

// The line rates the pacing and the terminal know.
inline constexpr long kLineRates[] = {300,   600,   1200,   2400,   4800,   9600,  19200,
                                      38400, 57600, 115200, 230400, 460800, 921600};

// How the receiver's bytes reach the reader.
enum class Delivery {
    Uart,        // byte by byte at the line's pace, one write each
    Bridge,      // at the line's pace, handed over every 16 ms (a USB serial bridge's latency timer)
    UsbSentence, // a USB receiver: each sentence in one write, 1 ms apart
    UsbBurst,    // a USB receiver: the whole burst in one write
};

// "uart", "bridge", "usb-sentence" or "usb-burst".
std::optional<Delivery> deliveryNamed(std::string_view name);

struct Options {
    std::string file;
    std::optional<Scenario> scenario; // set when no FILE is given
    bool loop = false;
    bool now = false;
    bool crlf = false;
    bool hold = false;
    double fast = 1.0;
    long baud = 4800;
    std::string trace;
    int rate = 1;     // bursts per second, each naming its own instant: 1, 2, 4, 5, 8 or 10
    int delayMs = 0;  // a burst starts this long after the instant it names
    int jitterMs = 0; // give or take up to this much, evenly spread
    std::optional<std::uint64_t> seed;
    Delivery delivery = Delivery::Uart;
    // Send on while no one has the device open, so whoever opens it finds
    // what piled up.
    bool keepSending = false;
    // The dates it names are this many times 1024 weeks back (a GPS
    // week-number rollover).
    int rolloverCycles = 0;
    // Until minute jumpAtMinute of the run its time is -jumpSeconds off; then
    // it jumps by jumpSeconds whole seconds (leap seconds learnt).
    int jumpSeconds = 0;
    int jumpAtMinute = 1;
};

// What the command line asks for: options to run with, or an exit status with
// what to print first.
struct Parsed {
    std::optional<Options> options;
    int status = 0;
    std::string out; // for standard output
    std::string err; // for standard error
};

// `args` without the program's name.
Parsed parseArguments(const std::vector<std::string>& args);

} // namespace replay
