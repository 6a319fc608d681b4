#include "KeyText.h"

#include <sstream>

namespace tindra::packtools {

bool parseKeyText(const std::string& text, std::array<std::uint8_t, 3>& key) {
    std::istringstream in(text);
    for (auto& byte : key) {
        std::string part;
        if (!std::getline(in, part, ',')) return false;
        try {
            const unsigned long value = std::stoul(part, nullptr, 16);
            if (value > 0xFF) return false;
            byte = static_cast<std::uint8_t>(value);
        } catch (...) {
            return false;
        }
    }
    return true;
}

}  // namespace tindra::packtools
