// The compiled-in firmware set: the marker, the 2 MiB image and the build profile, one contiguous
// object in this storage order with no gap. A set written into the built program at the marker
// takes effect, so the code reads the slot only through compiledInFirmware().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tindra {

inline constexpr std::size_t FirmwareImageSize = 2097152;
inline constexpr std::size_t ImageHeaderSize = 20;
inline constexpr char FirmwareMarker[] = "[[[-->";

#pragma pack(push, 1)
struct FirmwareSlot {
    char marker[6];
    std::uint8_t FirmwareImage[FirmwareImageSize];
    std::uint8_t pageLetter;
    std::uint8_t commitFlags;
    std::uint8_t pageByte6;
    std::uint8_t pageByte5;
    char TargetModel[8];  // seven characters and a zero byte
    std::uint8_t ImageHeader[ImageHeaderSize];
    // The build profile's PackageSignature, 14 characters and a zero byte. It travels with the
    // image, so a firmware set written into a built program brings its own.
    char PackageSignature[15];
};
#pragma pack(pop)

static_assert(sizeof(FirmwareSlot) == 6 + FirmwareImageSize + 4 + 8 + ImageHeaderSize + 15);

// The slot in the program's data, read through an opaque symbol.
const FirmwareSlot& compiledInFirmware();
// The build profile's PackageSignature: 14 characters.
std::string buildPackageSignature();
// The signature a slot carries: up to 14 characters, ended by a zero byte.
inline std::string packageSignatureOf(const FirmwareSlot& slot) {
    std::string signature;
    for (std::size_t i = 0; i < 14 && slot.PackageSignature[i] != 0; ++i) signature += slot.PackageSignature[i];
    return signature;
}

}  // namespace tindra
