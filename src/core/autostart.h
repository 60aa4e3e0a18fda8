#pragma once
// Starting with the desktop: the XDG autostart entry that opens sattakt
// keeping the clock on a given port, connected right away.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// The port numbers the command line's --port takes, so an entry may name them.
inline constexpr int kMinPortNumber = 1;
inline constexpr int kMaxPortNumber = 99;

struct AutostartOptions {
    std::string program = "sattakt"; // the program's full path (a bare name is looked up in PATH)
    int portNumber = 3;
    // Start with only the tray icon where the desktop has a notification area.
    bool minimized = true;
};

// The entry's file name under autostart/ (the installed desktop file's id).
inline constexpr const char* kAutostartFileName = "de.sattakt.sattakt.desktop";

// The text of the entry, lines ending in "\n".
std::string autostartEntry(const AutostartOptions& options);

// One argument of an Exec line, quoted where the desktop entry rules ask for it.
std::string execArgument(const std::string& argument);

// The command line an entry's Exec key holds, the program first, read as a
// desktop reads it: the value's escapes, then the quoting, then "%%".
// Nothing without an Exec key, with an open quote or another field code.
std::optional<std::vector<std::string>> autostartCommand(std::string_view entryText);

} // namespace core
