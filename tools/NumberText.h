// Numbers written as text on the command line and in profiles: decimal digits, or 0x followed by
// hexadecimal digits. The whole text must be the number: no sign, no blanks, nothing behind it.
#pragma once

#include <cstdint>
#include <string_view>

namespace tindra::packtools {

// False when the text is not a number in that form or the number is above max.
bool parseNumberText(std::string_view text, std::uint64_t max, std::uint64_t& value);

}  // namespace tindra::packtools
