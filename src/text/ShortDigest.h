// A 64-bit FNV-1a digest as 16 lower-case hex digits: short, the same in every build of the
// program, and enough to tell one block of data or one folder name from another.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace tindra {

inline std::string shortDigest(std::span<const std::uint8_t> data) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::uint8_t byte : data) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace tindra
