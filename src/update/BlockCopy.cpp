/*
 * Copies a bounds-checked block from a source into a destination, and refuses before any write
 * when either side is too short.
 */
#include "update/BlockCopy.h"

#include <cstring>

namespace tindra {

bool copyBlock(std::span<const std::uint8_t> source, std::int32_t offset, std::uint32_t length,
               std::span<std::uint8_t> destination) {
    if (offset < 0) return false;
    const auto start = static_cast<std::size_t>(offset);
    // Subtracting rather than adding keeps a huge length from overflowing the check.
    if (start > source.size() || length > source.size() - start) return false;
    if (destination.empty() || length > destination.size() - 1) return false;
    if (length > 0) std::memcpy(destination.data(), source.data() + start, length);
    destination[length] = 0;
    return true;
}

}  // namespace tindra
