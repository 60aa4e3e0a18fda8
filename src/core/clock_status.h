#pragma once
// The line below the window's design area: how far the PC clock is from GPS,
// which receiver delay is in use and where it comes from, and by how much a
// setting corrected the clock.
#include "core/pulse.h"
#include "core/receiver_delay.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// "keine", "eingestellt", "eingemessen".
std::string_view delaySourceText(DelaySource source);

// A signed span, short enough for the status line, German decimal comma,
// rounded to the nearest ms (halves away from zero; what rounds to zero is
// "+0,000 s"): below a minute to the millisecond ("+0,412 s", "-12,000 s");
// below an hour in minutes and seconds ("-4:05 min"), below a day in hours and
// minutes ("+1:02 h"), below 1000 days in days ("-3 Tage"), beyond in years of
// 365.25 days ("-19,6 Jahre": a week-number rollover).
std::string spanText(std::int64_t ns);

struct ClockStatus {
    enum class Gps {
        NotYet,  // no fix since the port was opened
        Lost,    // the last fix is no longer current (no fix now, or no time for a while)
        Current, // offsetNs holds the PC clock minus GPS
    };
    Gps gps = Gps::NotYet;
    std::int64_t offsetNs = 0;
    // The line is full: the second is uncertain, the offset only roughly known
    // and no delay is measured.
    bool lineFull = false;
    int delayMs = 0;
    DelaySource delaySource = DelaySource::None;
    // The delay was kept for the port, not for a receiver told apart by its serial number.
    bool delayForThisPort = false;
    // While no delay is set: being measured (measuredBursts of burstsNeeded so
    // far),
    // or not because the PC clock is not known to be right, or because it
    // follows this program's own feed to the time daemon.
    enum class Measurement { Off, Measuring, PcNotSynchronised, FeedsTimeDaemon };
    Measurement measurement = Measurement::Off;
    std::size_t measuredBursts = 0;
    std::size_t burstsNeeded = 0;
    // The receiver's date was moved forward by this many weeks (a week-number
    // rollover, core::DateRule); 0: taken as it came, or not used.
    int rolloverWeeks = 0;
};

// "PC-Uhr zu GPS: +0,412 s · Verzögerung 250 ms, eingemessen",
// "PC-Uhr zu GPS: +0,003 s · Verzögerung: wird eingemessen 12/60",
// "PC-Uhr zu GPS: ca. +1,6 s · Leitung voll: Baudrate erhöhen",
// "PC: +0,003 s · Datum des Empfängers um 1024 Wochen korrigiert" (the line
// with the delay then goes to the tooltip).
std::string statusLineText(const ClockStatus& status);
// The delay part alone: "Verzögerung 250 ms, eingemessen".
std::string delayText(const ClockStatus& status);

// What can be said of the receiver's pulse on DCD.
struct PulseReport {
    PulseLine line = PulseLine::None;
    PulseStatus status;
    PulseBridge bridge;
};
struct PulseTexts {
    // For the status line, in place of the delay: "PPS: ja (DCD), Streuung
    // 0,04 ms", "PPS: ja (FTDI +0,2 ms), Streuung 0,04 ms", "PPS: wird
    // geprüft", "PPS: nein (Puls fehlt)", ... Empty until an edge has come
    // since the connect: a receiver without a pulse shows what it always has.
    std::string status;
    // For the tooltips: where the second's start comes from, or why there is
    // no pulse ("kein PPS (Treiber meldet DCD nicht)", ...). Empty without a port.
    std::string detail;
};
PulseTexts pulseTexts(const PulseReport& report);

// While a click waits for the receiver's second to settle.
std::string_view settlingText();

// The status line's tooltip while the line is full: what it means and what helps.
std::string_view lineFullExplanation();

// After a successful setting: "PC-Uhr gestellt, Korrektur +0,412 s" (GPS minus
// the PC clock before the setting).
std::string clockSetText(std::int64_t correctionNs);

} // namespace core
