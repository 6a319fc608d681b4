// The command blocks of the nine drive commands: 12 bytes, direction and data length, built
// without touching any state. nullopt for an argument the block cannot express.
#pragma once

#include <cstdint>
#include <optional>

#include "drive/Command.h"

namespace tindra::blocks {

// Operation codes and the vendor-unique group F3h (byte 1 the group, byte 2 the function).
inline constexpr std::uint8_t OpTestUnitReady = 0x00;
inline constexpr std::uint8_t OpInquiry = 0x12;
inline constexpr std::uint8_t OpWriteBuffer = 0x3B;
inline constexpr std::uint8_t OpVendor = 0xF3;
inline constexpr std::uint8_t GroupVendorInfo = 0x0E;
inline constexpr std::uint8_t GroupFirmware = 0x0F;
inline constexpr std::uint8_t FnReadVendorInfo = 0x02;
inline constexpr std::uint8_t FnProbe = 0x00;
inline constexpr std::uint8_t FnWriteConfigPage = 0x01;
inline constexpr std::uint8_t FnReadConfigPage = 0x02;
inline constexpr std::uint8_t FnCommit = 0x80;
inline constexpr std::uint8_t FnWriteBlock = 0x82;

// INQUIRY always transfers 36 bytes, and the pages of the F3h group are 128 bytes.
inline constexpr std::uint32_t InquiryDataLength = 36;
inline constexpr std::uint32_t PageDataLength = 128;
// The largest length a 16-bit field carries, and the largest WRITE BUFFER offset (24 bits).
inline constexpr std::uint32_t MaxFieldLength = 0xFFFF;
inline constexpr std::uint32_t MaxBufferOffset = 0xFFFFFF;

CommandBlock inquiry(std::uint8_t allocationLength);
CommandBlock testUnitReady();
CommandBlock readVendorInfo();
std::optional<CommandBlock> probeVendorCommands(std::uint32_t dataLength);
CommandBlock readConfigPage(std::uint16_t page);
std::optional<CommandBlock> writeConfigPage(std::uint32_t dataLength, std::uint16_t page);
CommandBlock commitFirmware(std::uint8_t flags);
std::optional<CommandBlock> writeFirmwareBlock(std::uint32_t address, std::uint32_t dataLength);
std::optional<CommandBlock> writeBuffer(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset,
                                        std::uint32_t dataLength, std::uint8_t control);

}  // namespace tindra::blocks
