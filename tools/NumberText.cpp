/*
 * Parses an unsigned decimal or 0x-prefixed hexadecimal number. It refuses text with any other
 * character or a value above max, and writes value only on success.
 */
#include "NumberText.h"

namespace tindra::packtools {

namespace {

int digitValue(char c, unsigned base) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

}  // namespace

bool parseNumberText(std::string_view text, std::uint64_t max, std::uint64_t& value) {
    unsigned base = 10;
    // Hex needs more than two characters, so "0x" alone stays decimal and fails at 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return false;
    std::uint64_t result = 0;
    for (const char c : text) {
        const int digit = digitValue(c, base);
        if (digit < 0) return false;
        // Stop before the value could wrap: max is at most 2^64 - 1.
        if (result > (max - static_cast<unsigned>(digit)) / base) return false;
        // For example, with max 255 in hex, result 16 refuses any further digit, since 16 > (255 -
        // d) / 16.
        result = result * base + static_cast<unsigned>(digit);
    }
    value = result;
    return true;
}

}  // namespace tindra::packtools
