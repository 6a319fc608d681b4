// Copies a match: length bytes from distance bytes behind, one byte at a time in effect, so that a
// match may overlap the bytes it produces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tindra::lh4 {

// Bytes the fast copy moves at once; it writes up to CopyOvershoot bytes past the match.
inline constexpr std::size_t CopyChunk = 8;
inline constexpr std::size_t CopyOvershoot = CopyChunk - 1;

// The source lies in the output. A distance of a chunk or more is copied in whole chunks, each
// read from bytes already written; a shorter one byte by byte.
inline void copyMatchFast(std::uint8_t* dest, std::size_t distance, std::size_t length) {
    const std::uint8_t* src = dest - distance;
    if (distance < CopyChunk) {
        for (std::size_t k = 0; k < length; ++k) dest[k] = src[k];
        return;
    }
    for (std::size_t k = 0; k < length; k += CopyChunk) std::memcpy(dest + k, src + k, CopyChunk);
}

// Writes exactly length bytes at out + produced. The bytes before the first one come from history,
// the window before the output: history[-d] is the byte d places before it.
inline void copyMatchCareful(std::uint8_t* out, std::size_t produced, const std::uint8_t* history,
                             std::size_t distance, std::size_t length) {
    for (std::size_t k = 0; k < length; ++k) {
        const auto from = static_cast<std::ptrdiff_t>(produced + k) - static_cast<std::ptrdiff_t>(distance);
        out[produced + k] = from < 0 ? history[from] : out[from];
    }
}

}  // namespace tindra::lh4
