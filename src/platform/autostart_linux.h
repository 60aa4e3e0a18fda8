#pragma once
// The autostart entry in the user's configuration
// ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart).
#include <QString>

#include <functional>
#include <optional>

namespace platform {

// The entry's full path; environment(name) gives a variable's value.
QString autostartPath(const std::function<QString(const char*)>& environment);
QString autostartPath();

bool autostartEnabled();
// The entry's text as it is on disk; nothing when it cannot be read.
std::optional<QString> readAutostart();
// Write or replace the entry (the folder is made if missing); empty on success,
// else the reason in German.
QString writeAutostart(const QString& entryText);
// Remove the entry; no entry is no error.
QString removeAutostart();

} // namespace platform
