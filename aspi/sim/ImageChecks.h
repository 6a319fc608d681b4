// The checks a drive's boot loader makes on the image in its flash before it starts it: the
// checksum word makes the image's 16-bit words add up to zero, and the key field repeats each of
// its three key bytes as its complement. A drive configured to make them keeps its old firmware
// when they fail, as it does over a cut-short upload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tindra::sim {

// The big-endian 16-bit words of offsets 0 up to here (exclusive) add up to 0 modulo 65536; the
// last of them, at ImageChecksumEnd - 2, is the image's checksum word.
inline constexpr std::uint32_t ImageChecksumEnd = 0x1A0000 - 4;
inline constexpr std::uint32_t DefaultBootArea = 0x190000;
// The key field: three key bytes, each followed by its bitwise complement.
inline constexpr std::uint32_t KeyFieldOffset = 1018;
inline constexpr std::uint32_t KeyFieldLength = 6;

inline bool imageChecksumHolds(const std::vector<std::uint8_t>& flash) {
    if (flash.size() < ImageChecksumEnd) return false;
    std::uint16_t sum = 0;
    for (std::size_t offset = 0; offset < ImageChecksumEnd; offset += 2) {
        sum = static_cast<std::uint16_t>(sum + ((flash[offset] << 8) | flash[offset + 1]));
    }
    return sum == 0;
}

inline bool imageKeyFieldIntact(const std::vector<std::uint8_t>& flash, std::uint32_t bootArea) {
    const std::uint64_t end = std::uint64_t{bootArea} + KeyFieldOffset + KeyFieldLength;
    if (end > flash.size()) return false;
    const std::size_t field = static_cast<std::size_t>(end) - KeyFieldLength;
    for (std::size_t pair = 0; pair < KeyFieldLength; pair += 2) {
        if (flash[field + pair] + flash[field + pair + 1] != 0xFF) return false;
    }
    return true;
}

}  // namespace tindra::sim
