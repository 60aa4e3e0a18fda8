#pragma once
// Files and captures as text.
#include <optional>
#include <string>
#include <string_view>

namespace support {

// The file's bytes, unchanged; nothing when it cannot be opened or read
// (errno tells why).
std::optional<std::string> readFile(const std::string& path);

// The text without its comment lines: lines that start with "#" note where a
// receiver capture came from and are no receiver output.
std::string withoutComments(std::string_view text);

} // namespace support
