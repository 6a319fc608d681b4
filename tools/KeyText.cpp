/*
 * Parses a section key given as three comma-separated hexadecimal bytes. Each part's shape is
 * checked here, then the part goes to parseNumberText as 0x-prefixed hex. key is written only
 * after all three parts parse.
 */
#include "KeyText.h"

#include <string>

#include "NumberText.h"

namespace tindra::packtools {

bool parseKeyText(std::string_view text, std::array<std::uint8_t, 3>& key) {
    std::array<std::uint8_t, 3> parsed{};
    for (std::size_t k = 0; k < parsed.size(); ++k) {
        const std::size_t comma = text.find(',');
        const bool last = k + 1 == parsed.size();
        // The first two parts must end at a comma and the last must not, so "12,34,56,78" fails at
        // the third part and "12,34" fails at the second.
        if (last != (comma == std::string_view::npos)) return false;
        const std::string_view part = text.substr(0, comma);
        std::uint64_t value = 0;
        // Hexadecimal without a 0x prefix: prefix it so the number reader takes the digits as hex.
        if (part.empty() || part.size() > 2 || part.find_first_of("xX") != std::string_view::npos) return false;
        const std::string hex = "0x" + std::string(part);
        if (!parseNumberText(hex, 0xFF, value)) return false;
        parsed[k] = static_cast<std::uint8_t>(value);
        text.remove_prefix(last ? text.size() : comma + 1);
    }
    key = parsed;
    return true;
}

}  // namespace tindra::packtools
