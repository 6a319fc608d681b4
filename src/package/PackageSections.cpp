// The sections of a package: where each one starts, its key, sizes and name.
#include <algorithm>

#include "package/SectionFormat.h"
#include "package/BigEndian.h"
#include "package/Zipunzip.h"

namespace tindra {

namespace {

bool insideImage(std::uint64_t position, std::uint64_t size) { return position + size <= FirmwareImageSize; }

// The name proper follows the last separator of the field; a field without one is a bare name.
std::uint32_t namePosition(const std::uint8_t* header, std::uint32_t sectionStart) {
    for (std::uint32_t k = SectionNameOffset + SectionNameSize; k-- > SectionNameOffset;) {
        if (header[k] == StoredNameSeparator) return sectionStart + k + 1;
    }
    return sectionStart + SectionNameOffset;
}

}  // namespace

bool findSection(PackageState& state, int mode) {
    PackageCursor& cursor = state.cursor;
    const std::uint32_t start = mode == 1 ? 0 : cursor.nextSectionStart;
    cursor.sectionStart = start;
    cursor.keyPosition = start + SectionKeyOffset;
    cursor.namePosition = start + SectionNameOffset;
    cursor.dataPosition = start + SectionHeaderSize;
    cursor.remaining = 0;
    cursor.decodedSize = 0;
    if (!insideImage(start, SectionHeaderSize)) return false;

    const std::uint8_t* header = state.slot->FirmwareImage + start;
    const std::uint32_t compressedSize = readBigEndian32(header + SectionCompressedSizeOffset);
    cursor.decodedSize = readBigEndian32(header + SectionDecodedSizeOffset);
    cursor.remaining = compressedSize;
    cursor.namePosition = namePosition(header, start);
    // A first section that runs past the image leaves no room for a second one (and its size
    // must not wrap around to an offset inside the image).
    if (mode == 1) {
        const std::uint64_t next = std::uint64_t{SectionHeaderSize} + compressedSize;
        cursor.nextSectionStart = static_cast<std::uint32_t>(std::min<std::uint64_t>(next, FirmwareImageSize));
    }

    // Data that would run past the image is malformed, and an empty section is no section (the
    // zeros behind a lone section would otherwise match a drive whose key bytes are all 0).
    if (!insideImage(std::uint64_t{start} + SectionHeaderSize, compressedSize)) return false;
    if (compressedSize == 0 || cursor.decodedSize == 0) return false;

    const std::uint8_t* key = header + SectionKeyOffset;
    return key[0] == state.SectionKey[0] && key[2] == state.SectionKey[1] && key[4] == state.SectionKey[2];
}

std::array<std::uint8_t, 2> sectionVersionCharacters(const PackageState& state) {
    const std::uint32_t position = state.cursor.namePosition;
    if (!insideImage(std::uint64_t{position} + 2, 2)) return {0, 0};
    const std::uint8_t* name = state.slot->FirmwareImage + position;
    return {static_cast<std::uint8_t>(~name[2]), static_cast<std::uint8_t>(~name[3])};
}

std::optional<std::array<std::uint8_t, 6>> packageKeyField(const PackageState& state, std::uint32_t position) {
    if (!insideImage(position, 6)) return std::nullopt;
    std::array<std::uint8_t, 6> field{};
    for (std::size_t i = 0; i < field.size(); ++i) field[i] = state.slot->FirmwareImage[position + i];
    return field;
}

}  // namespace tindra
