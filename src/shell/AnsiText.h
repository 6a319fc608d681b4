// Lower-casing as the Windows ANSI code page (1252) does it, so options compare as they do there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tindra {

std::string ansiLowerCase(const std::string& text);
// Upper-cases ASCII letters a to z only.
std::string asciiUpperCase(const std::string& text);
std::uint8_t asciiUpper(std::uint8_t c);
// Any byte outside printable ASCII (a control character, an escape sequence's introducer, a byte
// of another encoding) as '?', so text from a drive can neither move a terminal's cursor nor set
// its title, nor reach a log or a system service as something else.
std::string printableAscii(std::string_view text);

}  // namespace tindra
