// The checksum of a decoded image: big-endian words over offsets 0..0x19FFFB sum to 0 mod 65536.
#pragma once

#include <cstdint>
#include <span>

namespace tindra {

inline constexpr std::uint32_t ChecksumRangeEnd = 0x19FFFC;   // first byte outside the range
inline constexpr std::uint32_t ChecksumWordOffset = 0x19FFFA;  // the producer's balancing word

// Sum of the words in the range, low 16 bits; the image must hold at least ChecksumRangeEnd bytes.
std::uint16_t imageWordSum(std::span<const std::uint8_t> image);

}  // namespace tindra
