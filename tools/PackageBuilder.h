// Packages of one or two compressed sections, and the checksum word of a plain image.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Lh4Encoder.h"

namespace tindra::packtools {

struct SectionSource {
    std::vector<std::uint8_t> image;  // the plain image; decodedSize is its size
    std::array<std::uint8_t, 3> key{};
    std::string name;                 // up to 16 characters, e.g. "FW\\VKM310\\KV23"
};

// A 2 MiB package: SectionHeaders with the signature, keys and complements, sizes and the
// complemented name field, each followed by its -lh4- stream; zero behind. Fails (with a reason)
// when there are not one or two sections, a name is too long or the package outgrows the image.
std::optional<std::vector<std::uint8_t>> buildPackage(const std::string& signature,
                                                      std::span<const SectionSource> sections, std::string& error,
                                                      const Lh4EncoderOptions& options = {});

// Sets the word at 0x19FFFA so that the words of 0..0x19FFFB sum to 0 mod 65536.
void fixChecksumWord(std::span<std::uint8_t> image);

// A section of a package, as the program's reader sees it.
struct SectionInfo {
    std::uint32_t start = 0;
    std::array<std::uint8_t, 6> keyField{};
    std::uint32_t decodedSize = 0;
    std::uint32_t compressedSize = 0;
    std::string name;           // the name field complemented back, up to the first zero
    std::string version;        // the two version characters
    bool inBounds = false;
};
// The first section and, when the first lies within the image, the one behind it.
std::vector<SectionInfo> listSections(std::span<const std::uint8_t> package);

}  // namespace tindra::packtools
