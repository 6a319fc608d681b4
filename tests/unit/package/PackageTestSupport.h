// Small helpers for the package tests: slots on the heap and hand-written section headers.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "package/BigEndian.h"
#include "package/FirmwareSlot.h"
#include "package/PackageState.h"
#include "package/SectionFormat.h"
#include "package/Zipunzip.h"

namespace tindra::testing {

inline std::unique_ptr<FirmwareSlot> zeroSlot(const std::string& signature = "NRL VKM310 KV ") {
    auto slot = std::make_unique<FirmwareSlot>();
    std::memset(slot.get(), 0, sizeof(FirmwareSlot));
    std::memcpy(slot->PackageSignature, signature.data(), std::min<std::size_t>(signature.size(), 14));
    return slot;
}

// A section header at start: key bytes with their complements, sizes and a name field given as
// the characters to store complemented (shorter names are padded with complemented zeros).
inline void writeSectionHeader(FirmwareSlot& slot, std::uint32_t start, std::array<std::uint8_t, 3> key,
                               std::uint32_t decodedSize, std::uint32_t compressedSize, const std::string& name) {
    std::uint8_t* h = slot.FirmwareImage + start;
    for (int k = 0; k < 3; ++k) {
        h[SectionKeyOffset + 2 * k] = key[static_cast<std::size_t>(k)];
        h[SectionKeyOffset + 2 * k + 1] = static_cast<std::uint8_t>(~key[static_cast<std::size_t>(k)]);
    }
    writeBigEndian32(h + SectionDecodedSizeOffset, decodedSize);
    writeBigEndian32(h + SectionCompressedSizeOffset, compressedSize);
    for (std::uint32_t k = 0; k < SectionNameSize; ++k) {
        const auto c = k < name.size() ? static_cast<std::uint8_t>(name[k]) : std::uint8_t{0};
        h[SectionNameOffset + k] = static_cast<std::uint8_t>(~c);
    }
}

}  // namespace tindra::testing
