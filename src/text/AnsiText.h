// Lower-casing as the Windows ANSI code page (1252) does it, so options compare as they do there.
#pragma once

#include <cstdint>
#include <string>

namespace tindra {

std::string ansiLowerCase(const std::string& text);
// Upper-cases ASCII letters a to z only.
std::string asciiUpperCase(const std::string& text);
std::uint8_t asciiUpper(std::uint8_t c);

}  // namespace tindra
