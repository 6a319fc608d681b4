/*
 * Writes packages and reads their section headers back without validating them. buildPackage
 * compresses each section with encodeLh4 and lays its header and stream end to end into a
 * zero-filled image of FirmwareImageSize bytes. listSections walks the same layout, stopping after
 * two sections or at the first one whose stream runs past the data. fixChecksumWord works on a
 * plain image, not on a package.
 */
#include "PackageBuilder.h"

#include <algorithm>
#include <cstring>

#include "package/BigEndian.h"
#include "package/FirmwareSlot.h"
#include "package/ImageChecksum.h"
#include "package/SectionFormat.h"

namespace tindra::packtools {

std::optional<std::vector<std::uint8_t>> buildPackage(const std::string& signature,
                                                      std::span<const SectionSource> sections, std::string& error,
                                                      const Lh4EncoderOptions& options) {
    if (sections.empty() || sections.size() > 2) {
        error = "a package holds one or two sections";
        return std::nullopt;
    }
    if (signature.size() != PackageSignatureSize) {
        error = "the package signature must have 14 characters";
        return std::nullopt;
    }
    // The result is always the full image size. The bytes behind the last stream stay zero, which
    // readers take as the end of the package.
    std::vector<std::uint8_t> package(FirmwareImageSize, 0);
    std::size_t at = 0;
    for (const SectionSource& section : sections) {
        if (section.name.size() > SectionNameSize) {
            error = "section name longer than 16 characters: " + section.name;
            return std::nullopt;
        }
        const std::vector<std::uint8_t> stream = encodeLh4(section.image, options);
        // This is checked before anything of this section is written, and it counts both the
        // header and the stream. A single section that does not fit refuses the whole package.
        if (at + SectionHeaderSize + stream.size() > package.size()) {
            error = "the sections do not fit the 2 MiB image";
            return std::nullopt;
        }
        std::uint8_t* header = package.data() + at;
        std::memcpy(header, signature.data(), PackageSignatureSize);
        // Each key byte is stored followed by its complement, e.g. 0x5A becomes 0x5A 0xA5. Readers
        // check that each pair sums to 255.
        for (std::size_t k = 0; k < 3; ++k) {
            header[SectionKeyOffset + 2 * k] = section.key[k];
            header[SectionKeyOffset + 2 * k + 1] = static_cast<std::uint8_t>(~section.key[k]);
        }
        writeBigEndian32(header + SectionDecodedSizeOffset, static_cast<std::uint32_t>(section.image.size()));
        writeBigEndian32(header + SectionCompressedSizeOffset, static_cast<std::uint32_t>(stream.size()));
        // Every name byte is stored complemented, so the zeros that pad a short name become 0xFF.
        for (std::size_t k = 0; k < SectionNameSize; ++k) {
            const auto c = k < section.name.size() ? static_cast<std::uint8_t>(section.name[k]) : std::uint8_t{0};
            header[SectionNameOffset + k] = static_cast<std::uint8_t>(~c);
        }
        std::copy(stream.begin(), stream.end(), header + SectionHeaderSize);
        at += SectionHeaderSize + stream.size();
    }
    return package;
}

void fixChecksumWord(std::span<std::uint8_t> image) {
    // An image too short to hold the checksummed range is left unchanged.
    if (image.size() < ChecksumRangeEnd) return;
    // The old word is cleared first so that it does not count in the sum. The new word is 0x10000
    // minus that sum, truncated to 16 bits, e.g. a sum of 0x1234 gives 0xEDCC.
    image[ChecksumWordOffset] = 0;
    image[ChecksumWordOffset + 1] = 0;
    const std::uint16_t word = static_cast<std::uint16_t>(0x10000u - imageWordSum(image));
    writeBigEndian16(image.data() + ChecksumWordOffset, word);
}

std::vector<SectionInfo> listSections(std::span<const std::uint8_t> package) {
    std::vector<SectionInfo> sections;
    // This is 64-bit so that start plus a large compressed size read from the data cannot wrap.
    std::uint64_t start = 0;
    for (int index = 0; index < 2; ++index) {
        SectionInfo info;
        info.start = static_cast<std::uint32_t>(start);
        if (start + SectionHeaderSize > package.size()) break;
        const std::uint8_t* header = package.data() + start;
        std::copy_n(header + SectionKeyOffset, 6, info.keyField.begin());
        info.decodedSize = readBigEndian32(header + SectionDecodedSizeOffset);
        info.compressedSize = readBigEndian32(header + SectionCompressedSizeOffset);
        std::size_t separator = 0;
        for (std::size_t k = 0; k < SectionNameSize; ++k) {
            const auto c = static_cast<char>(~header[SectionNameOffset + k]);
            // The separator is compared in its stored, complemented form, and it is tested before
            // the zero check. separator ends up one past the last one seen.
            if (header[SectionNameOffset + k] == StoredNameSeparator) separator = k + 1;
            if (c == 0) break;
            info.name += c;
        }
        const std::uint8_t* proper = header + SectionNameOffset + separator;
        // The version is the third and fourth character after the separator, and it is read only
        // when the field holds them.
        if (separator + 4 <= SectionNameSize) {
            info.version = {static_cast<char>(~proper[2]), static_cast<char>(~proper[3])};
        }
        info.inBounds = start + SectionHeaderSize + info.compressedSize <= package.size();
        sections.push_back(info);
        // A section whose stream runs past the data is still reported, but nothing behind it can
        // be located.
        if (!info.inBounds) break;
        start += SectionHeaderSize + info.compressedSize;
    }
    return sections;
}

}  // namespace tindra::packtools
