#include "text/AnsiText.h"

namespace tindra {

namespace {

unsigned char lowerAnsi(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
    // Latin capitals of code page 1252; 0xD7 is the multiplication sign.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
    switch (c) {
        case 0x8A: return 0x9A;  // S caron
        case 0x8C: return 0x9C;  // OE
        case 0x8E: return 0x9E;  // Z caron
        case 0x9F: return 0xFF;  // Y diaeresis
        default: return c;
    }
}

}  // namespace

std::string ansiLowerCase(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(lowerAnsi(static_cast<unsigned char>(c)));
    return lower;
}

std::uint8_t asciiUpper(std::uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 0x20) : c; }

std::string asciiUpperCase(const std::string& text) {
    std::string upper = text;
    for (char& c : upper) c = static_cast<char>(asciiUpper(static_cast<std::uint8_t>(c)));
    return upper;
}

}  // namespace tindra
