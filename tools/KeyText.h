// Section keys written as text: three hexadecimal bytes separated by commas, e.g. 12,34,56.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tindra::packtools {

// False when the text is not three comma-separated hexadecimal bytes.
bool parseKeyText(const std::string& text, std::array<std::uint8_t, 3>& key);

}  // namespace tindra::packtools
