// The 48-byte SectionHeader in front of each section's compressed data.
#pragma once

#include <cstdint>

namespace tindra {

inline constexpr std::uint32_t SectionHeaderSize = 48;
inline constexpr std::uint32_t SectionKeyOffset = 14;         // key byte, complement, x3
inline constexpr std::uint32_t SectionDecodedSizeOffset = 20;
inline constexpr std::uint32_t SectionCompressedSizeOffset = 26;
inline constexpr std::uint32_t SectionNameOffset = 32;
inline constexpr std::uint32_t SectionNameSize = 16;
// A backslash stored as its complement; the name proper follows the last one.
inline constexpr std::uint8_t StoredNameSeparator = static_cast<std::uint8_t>(~0x5C);
inline constexpr std::uint32_t PackageSignatureSize = 14;

}  // namespace tindra
