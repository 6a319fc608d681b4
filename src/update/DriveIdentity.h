// What the update engine reads from INQUIRY data and from configuration page 7 in TransferBuffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tindra {

struct Program;

// INQUIRY data: vendor at 8..15, product at 16..31, product revision at 32..35 (two letters of the
// firmware line, two version digits).
inline constexpr std::size_t InquiryLength = 36;
inline constexpr std::size_t InquiryIdentityOffset = 8;
inline constexpr std::size_t InquiryIdentityLength = 28;
inline constexpr std::size_t InquirySafeOffset = 20;
inline constexpr std::size_t InquiryRevisionOffset = 32;

// DriveConfigPage (page 7, 128 bytes).
inline constexpr std::uint16_t ConfigPageNumber = 7;
inline constexpr std::uint32_t ConfigPageLength = 128;
inline constexpr std::size_t PageByte5 = 5;
inline constexpr std::size_t PageByte6 = 6;
inline constexpr std::size_t PageLetterByte = 7;
inline constexpr std::size_t PageKeyFieldOffset = 122;

// VendorInfoPage: byte 79 is the drive's variant, a digit.
inline constexpr std::size_t VendorInfoVariantOffset = 79;

// Three key bytes, each followed by its complement.
using KeyField = std::array<std::uint8_t, 6>;

// Each key byte and its complement sum to exactly 255.
bool keyFieldIntact(const KeyField& field);
// The key field of the page in TransferBuffer.
KeyField pageKeyField(std::span<const std::uint8_t> transferBuffer);
void putPageKeyField(std::span<std::uint8_t> transferBuffer, const KeyField& field);

// INQUIRY bytes 8..35 as the drive gave them, all 28 (staged the way a block is staged): a zero
// byte is a byte like any other, so no field can hide the ones after it. Shown only through the
// printable filter.
std::string inquiryIdentityText(std::span<const std::uint8_t> transferBuffer);
// 4-byte text compare at an offset of TransferBuffer.
bool bufferHolds(std::span<const std::uint8_t> transferBuffer, std::size_t offset, const char (&text)[5]);
// (byte 34 - '0') x 10 + (byte 35 - '0'), wrapped to 8 bits.
std::uint8_t inquiryVersion(std::span<const std::uint8_t> transferBuffer);

// Reads the current drive's vendor information page and sets DriveVariantDigit to its byte 79
// minus '0' (8-bit). False, with DriveVariantDigit as it was, when the drive does not give it.
bool readDriveVariantDigit(Program& program);

}  // namespace tindra
