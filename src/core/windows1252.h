#pragma once
// The receiver's fields are single-byte text, as the PC's Western code page
// (Windows-1252) shows them; the window takes UTF-8.
#include <string>
#include <string_view>

namespace core {

// Every byte becomes the character Windows-1252 gives it; the five bytes that
// code page leaves undefined become the control characters of the same number.
std::string windows1252ToUtf8(std::string_view text);

} // namespace core
