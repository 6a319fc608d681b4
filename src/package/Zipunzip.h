// The firmware package module: the compiled-in image and build profile, package sections, the
// -lh4- section decoder and the checksum of a decoded image. Every routine works on the package
// state alone and reports success as bool; nothing here shows anything to the user.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "package/PackageState.h"

namespace tindra {

// --- Embedded image and build profile ------------------------------------------------------
// Hands the state another slot (tests, the embedder's checks); takes its signature too.
void useSlot(PackageState& state, const FirmwareSlot& slot);
// ImageHeader bytes 18..19 into timeoutSeconds.
void decodeTimeout(PackageState& state);
// Every number of ImageHeader, and the working copy of commitFlags from the profile.
void decodeImageHeader(PackageState& state);
// ImageKindPackage when FirmwareImage bytes 0..13 equal PackageSignature, else ImageKindPlain.
void signatureTest(PackageState& state);
// ImageHeader bytes 0..3 read as a zero-terminated text.
std::string imageRevisionText(const PackageState& state);
// 10 x (first - '0') + (second - '0'), wrapped to 8 bits, no digit check.
std::uint8_t versionNumber(std::uint8_t first, std::uint8_t second);
// The decoded header can be uploaded: 0 < blockSize, blockSize + 1 <= TransferBuffer size and
// startOffset + length <= FirmwareImageSize. Callers refuse the profile before dividing or copying.
bool profileUsable(const PackageState& state);
// The bytes an upload reads: DecodedImage or FirmwareImage, 2 MiB each.
std::span<const std::uint8_t> uploadSource(const PackageState& state, bool decoded);

// --- Package sections ----------------------------------------------------------------------
// Mode 1 examines the first section, mode 2 the one after it. Sets the cursor, then answers
// whether the section's key bytes equal SectionKey. A section that would reach beyond the image,
// or whose decodedSize or compressedSize is 0, never matches.
bool findSection(PackageState& state, int mode);
// The two version characters of the examined section, complemented back (zeros if out of bounds).
std::array<std::uint8_t, 2> sectionVersionCharacters(const PackageState& state);
// The six KeyField bytes at a package position; nullopt when they lie outside the image.
std::optional<std::array<std::uint8_t, 6>> packageKeyField(const PackageState& state,
                                                           std::uint32_t position);
// Package bytes 14..19, the first section's KeyField.
inline constexpr std::uint32_t FirstSectionKeyPosition = 14;

// --- Section decoder -----------------------------------------------------------------------
// Decodes the section at the cursor into DecodedImage from offset 0; reports "Bad table (n)" and
// "Out of memory." on the messages stream and a "." per 4096-byte piece on the progress stream.
// Stops at the first failure. True only when the decoder reported no failure and produced all
// decodedSize bytes; after a false answer DecodedImage must not be uploaded, whatever its checksum.
bool decodeSection(PackageState& state);

// --- Decoded image checksum ----------------------------------------------------------------
bool imageChecksumOk(const PackageState& state);
// Some byte of the checked range is not zero. An all-zero range balances the sum too, but it is
// what a decode that wrote nothing leaves behind, never a firmware image.
bool checkedRangeHoldsData(const PackageState& state);

}  // namespace tindra
