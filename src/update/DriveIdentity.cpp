/*
 * Reads and writes fixed fields of the INQUIRY data and of the configuration page held in
 * TransferBuffer, at the offsets declared with them. readDriveVariantDigit is the one call here
 * that talks to the drive. After its page read succeeds, it takes the digit from TransferBuffer.
 */
#include "update/DriveIdentity.h"

#include <algorithm>

#include "Program.h"
#include "drive/Command.h"
#include "update/BlockCopy.h"

namespace tindra {

bool keyFieldIntact(const KeyField& field) {
    for (std::size_t pair = 0; pair < field.size(); pair += 2) {
        // Bytes promote to int before the addition, so 0x80 + 0x7F = 255 passes while 0x80 + 0x80
        // = 256 fails instead of wrapping.
        if (field[pair] + field[pair + 1] != 255) return false;
    }
    return true;
}

KeyField pageKeyField(std::span<const std::uint8_t> transferBuffer) {
    KeyField field{};
    std::copy_n(transferBuffer.begin() + PageKeyFieldOffset, field.size(), field.begin());
    return field;
}

void putPageKeyField(std::span<std::uint8_t> transferBuffer, const KeyField& field) {
    std::copy(field.begin(), field.end(), transferBuffer.begin() + PageKeyFieldOffset);
}

std::string inquiryIdentityText(std::span<const std::uint8_t> transferBuffer) {
    // The copy writes a zero byte behind the block; it is not part of the text.
    std::array<std::uint8_t, InquiryIdentityLength + 1> staged{};
    copyBlock(transferBuffer, static_cast<std::int32_t>(InquiryIdentityOffset), InquiryIdentityLength, staged);
    return std::string(staged.begin(), staged.begin() + InquiryIdentityLength);
}

bool bufferHolds(std::span<const std::uint8_t> transferBuffer, std::size_t offset, const char (&text)[5]) {
    return std::equal(text, text + 4, transferBuffer.begin() + static_cast<std::ptrdiff_t>(offset),
                      [](char expected, std::uint8_t actual) { return static_cast<std::uint8_t>(expected) == actual; });
}

std::uint8_t inquiryVersion(std::span<const std::uint8_t> transferBuffer) {
    // Bytes '0' and '7' give 0*10+7 = 7; a non-digit yields a wrapped value rather than an error.
    const auto tens = static_cast<std::uint8_t>(transferBuffer[InquiryRevisionOffset + 2] - 0x30);
    const auto ones = static_cast<std::uint8_t>(transferBuffer[InquiryRevisionOffset + 3] - 0x30);
    return static_cast<std::uint8_t>(tens * 10 + ones);
}

bool readDriveVariantDigit(Program& program) {
    if (!readVendorInfo(program)) return false;
    program.update.DriveVariantDigit = static_cast<std::uint8_t>(program.drive.TransferBuffer[VendorInfoVariantOffset] - 0x30);
    return true;
}

}  // namespace tindra
