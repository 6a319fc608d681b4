// Section keys written as text: three hexadecimal bytes separated by commas, e.g. 12,34,56.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tindra::packtools {

// False unless the text is exactly three comma-separated bytes of one or two hexadecimal digits.
bool parseKeyText(std::string_view text, std::array<std::uint8_t, 3>& key);

}  // namespace tindra::packtools
