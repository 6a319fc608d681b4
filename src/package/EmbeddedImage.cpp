// Header decoding, the signature test and the block source of the compiled-in image.
#include <algorithm>

#include "package/ImageHeaderFormat.h"
#include "package/SectionFormat.h"
#include "package/Zipunzip.h"

namespace tindra {

// The signature comes from the slot itself, so signatureTest compares the image with what the slot
// carries, not with the build profile's signature.
void useSlot(PackageState& state, const FirmwareSlot& slot) {
    state.slot = &slot;
    state.PackageSignature = packageSignatureOf(slot);
}

// Reads only the time-out, bytes 18 and 19, and leaves the other decoded fields as they are;
// useSlot must already have set slot.
void decodeTimeout(PackageState& state) {
    state.timeoutSeconds = readBigEndian16(state.slot->ImageHeader + 18);
}

void decodeImageHeader(PackageState& state) {
    const ImageHeaderFields fields = decodeImageHeaderFields(state.slot->ImageHeader);
    state.startOffset = fields.startOffset;
    state.length = fields.length;
    state.blockSize = fields.blockSize;
    state.bootAreaOffset = fields.bootAreaOffset;
    state.timeoutSeconds = fields.timeoutSeconds;
    state.commitFlags = state.slot->commitFlags;
}

// Positions past the end of the signature must hold zero bytes in the image; any mismatch marks
// the image plain.
void signatureTest(PackageState& state) {
    bool equal = true;
    for (std::uint32_t i = 0; i < PackageSignatureSize && equal; ++i) {
        const auto expected = i < state.PackageSignature.size()
                                  ? static_cast<std::uint8_t>(state.PackageSignature[i])
                                  : std::uint8_t{0};
        equal = state.slot->FirmwareImage[i] == expected;
    }
    state.ImageKind = equal ? ImageKindPackage : ImageKindPlain;
}

std::string imageRevisionText(const PackageState& state) {
    return decodeImageHeaderFields(state.slot->ImageHeader).revision;
}

// Two ASCII digits become a number: '1' and '2' (0x31, 0x32) give 12.
std::uint8_t versionNumber(std::uint8_t first, std::uint8_t second) {
    return static_cast<std::uint8_t>(10 * (first - 0x30) + (second - 0x30));
}

bool profileUsable(const PackageState& state) {
    return headerFieldsUsable(state.startOffset, state.length, state.blockSize);
}

// The decoded image is cut to FirmwareImageSize bytes, while the raw image is always exactly that
// size.
std::span<const std::uint8_t> uploadSource(const PackageState& state, bool decoded) {
    if (decoded) return {state.DecodedImage.data(), std::min(state.DecodedImage.size(), FirmwareImageSize)};
    return {state.slot->FirmwareImage, FirmwareImageSize};
}

}  // namespace tindra
