// Deterministic synthetic firmware: plain images with the fields the program reads, packages of
// them, and whole firmware sets (profile and image) for each model family.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BuildProfile.h"
#include "package/FirmwareSlot.h"

namespace tindra::packtools {

struct SyntheticImageRecipe {
    std::uint32_t seed = 1;
    std::string revision = "KV23";                // written into the boot area as text
    std::uint32_t length = 0x1A0000;              // useful contents; zero behind
    std::uint32_t bootAreaOffset = 0x190000;
    std::array<std::uint8_t, 3> key{0x12, 0x34, 0x56};  // KeyField at bootAreaOffset + 1018
    std::uint8_t upperVariant = 3;                // byte 0x190017
    std::uint8_t mainVariant = 3;                 // byte 0x17FFEE
};

inline constexpr std::uint32_t KeyFieldBootOffset = 1018;
inline constexpr std::uint32_t UpperVariantOffset = 0x190017;
inline constexpr std::uint32_t MainVariantOffset = 0x17FFEE;

// A 2 MiB plain image: firmware-like contents (code, texts, tables, padding) up to length, the
// intact KeyField, both variant bytes and a correct checksum word.
std::vector<std::uint8_t> syntheticImage(const SyntheticImageRecipe& recipe);
// Only the firmware-like filler, n bytes (benchmarks and cross-checks).
std::vector<std::uint8_t> firmwareLikeBytes(std::size_t n, std::uint32_t seed);

struct FirmwareSet {
    BuildProfile profile;
    std::vector<std::uint8_t> image;  // FirmwareImage, 2 MiB
};

// Image recipes (firmware/*/recipe.txt):
//   kind plain|package
//   seed N
//   section key=12,34,56 name=FW\VKM310\KV23 variant=3     (one line per package section)
//   key=12,34,56 variant=3                                  (plain image: one "image" line)
std::optional<FirmwareSet> firmwareSetFromRecipe(const BuildProfile& profile, const std::string& recipe,
                                                 std::string& error);

// A set for a model family: "A", "B", "B-package", "B-package-1" (one section), "C",
// "C-upper" (length 0x60000), "writebuffer", "safe" (a model without procedure).
std::optional<FirmwareSet> generateFamilySet(const std::string& family, std::string& error);
std::vector<std::string> familyNames();

// The slot bytes of a set: marker, image, profile, signature. Heap-allocated (2 MiB).
std::unique_ptr<FirmwareSlot> makeSlot(const FirmwareSet& set);

// Writes a set into a built program at its unique marker; refuses a missing or repeated marker
// or a profile that breaks the invariants.
bool embedFirmwareSet(std::vector<std::uint8_t>& program, const FirmwareSet& set, std::string& error);

}  // namespace tindra::packtools
