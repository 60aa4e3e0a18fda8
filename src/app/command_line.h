#pragma once
// The command line: open the window, or print a text and end. It is read
// before the application object exists, so --help and --version work without
// a display.
#include "core/time_daemon.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// What the command line sets for the run of the window.
struct Options {
    // --receiver-delay MS: the receiver's delay for this run, never stored.
    std::optional<int> receiverDelayMs;
    // --keep-clock: after "PC - Uhr stellen " the program stays open and keeps
    // the PC clock on GPS time.
    bool keepClock = false;
    // --keep-threshold MS: the difference that starts a correction while keeping.
    std::optional<int> keepThresholdMs;
    // --time-daemon sock[:PATH] | shm:N (or the earlier --time-daemon-shm N):
    // each trusted second goes to the time daemon this way (Linux).
    std::optional<core::TimeDaemonWay> timeDaemon;
    // --port N: the port field's number at the start.
    std::optional<int> portNumber;
    // --connect: connect right after the start, as "Verbinden" does.
    bool connect = false;
    // --minimized: start with only the tray icon where the desktop has a
    // notification area, else with the window minimised (the autostart entry).
    bool startMinimized = false;
    friend bool operator==(const Options&, const Options&) = default;
};

struct CommandLine {
    // Set when the program ends right away with this status instead of opening the window.
    std::optional<int> exitCode;
    QString standardOutput;
    QString standardError;
    Options options;
};

// `arguments` as the program got them, its own name first.
CommandLine parseCommandLine(const QStringList& arguments);

// Why an autostart entry's command line (`arguments`, the program first)
// would not start sattakt connected and keeping the clock (on `portNumber`
// when given); empty when it would. In German, one sentence about the entry.
QString autostartCommandProblem(const QStringList& arguments, std::optional<int> portNumber);

// Reads argv, prints what the command line asks for and returns the exit
// status when the program ends here.
std::optional<int> handleCommandLine(int argc, char** argv, Options& options);

} // namespace app
