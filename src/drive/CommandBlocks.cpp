/*
 * Builds the command blocks of the nine drive commands as plain values. Each builder starts from a
 * zeroed CommandBlock and sets the operation code, or the F3h group and function through vendor.
 * Multi-byte fields are written most significant byte first by the putBigEndian helpers, and the
 * builder records the direction and data length the request executor uses. Builders whose length
 * or offset could overflow its field check it first and return nullopt, so the helpers only
 * receive values that fit.
 */
#include "drive/CommandBlocks.h"

#include "layer/AspiRecords.h"

namespace tindra::blocks {

namespace {

// Index 0 is the least significant byte and index 3 the most: for 0x12345678, index 1 gives 0x56.
constexpr std::uint8_t byteOf(std::uint32_t value, unsigned index) {
    return static_cast<std::uint8_t>((value >> (8 * index)) & 0xFFu);
}

// Big-endian: the most significant byte first.
void putBigEndian16(CommandBlock& block, std::size_t at, std::uint32_t value) {
    // Only the low 16 bits are written: 0x1234 at 7 puts 0x12 in byte 7 and 0x34 in byte 8, so
    // callers keep larger values out.
    block.cdb[at] = byteOf(value, 1);
    block.cdb[at + 1] = byteOf(value, 0);
}

void putBigEndian24(CommandBlock& block, std::size_t at, std::uint32_t value) {
    block.cdb[at] = byteOf(value, 2);
    putBigEndian16(block, at + 1, value);
}

// Fills bytes at..at+3 by writing the top byte and handing the rest down, so 0x00012000 at 4 gives
// 00 01 20 00.
void putBigEndian32(CommandBlock& block, std::size_t at, std::uint32_t value) {
    block.cdb[at] = byteOf(value, 3);
    putBigEndian24(block, at + 1, value);
}

CommandBlock vendor(std::uint8_t group, std::uint8_t function, std::uint8_t direction, std::uint32_t dataLength) {
    CommandBlock block;
    block.cdb[0] = OpVendor;
    block.cdb[1] = group;
    block.cdb[2] = function;
    block.direction = direction;
    block.dataLength = dataLength;
    return block;
}

}  // namespace

// Byte 4 carries the caller's allocation length, while the request's data length stays
// InquiryDataLength whatever that argument is.
CommandBlock inquiry(std::uint8_t allocationLength) {
    CommandBlock block;
    block.cdb[0] = OpInquiry;
    block.cdb[4] = allocationLength;
    block.direction = aspi::SRB_DIR_IN;
    block.dataLength = InquiryDataLength;
    return block;
}

// Every byte is zero, the opcode included; the direction is 0 and there is no data.
CommandBlock testUnitReady() {
    CommandBlock block;
    block.cdb[0] = OpTestUnitReady;
    return block;
}

CommandBlock readVendorInfo() { return vendor(GroupVendorInfo, FnReadVendorInfo, aspi::SRB_DIR_IN, PageDataLength); }

std::optional<CommandBlock> probeVendorCommands(std::uint32_t dataLength) {
    if (dataLength > MaxFieldLength) return std::nullopt;
    // Marked as a read even when it asks for no data.
    CommandBlock block = vendor(GroupFirmware, FnProbe, aspi::SRB_DIR_IN, dataLength);
    putBigEndian16(block, 7, dataLength);
    return block;
}

// Page in bytes 5 and 6, and the fixed 128-byte length in bytes 7 and 8, which gives 00 80 there.
CommandBlock readConfigPage(std::uint16_t page) {
    CommandBlock block = vendor(GroupFirmware, FnReadConfigPage, aspi::SRB_DIR_IN, PageDataLength);
    putBigEndian16(block, 5, page);
    putBigEndian16(block, 7, PageDataLength);
    return block;
}

std::optional<CommandBlock> writeConfigPage(std::uint32_t dataLength, std::uint16_t page) {
    if (dataLength > MaxFieldLength) return std::nullopt;
    CommandBlock block = vendor(GroupFirmware, FnWriteConfigPage, aspi::SRB_DIR_OUT, dataLength);
    putBigEndian16(block, 5, page);
    putBigEndian16(block, 7, dataLength);
    return block;
}

CommandBlock commitFirmware(std::uint8_t flags) {
    CommandBlock block = vendor(GroupFirmware, FnCommit, 0, 0);
    block.cdb[3] = flags;
    return block;
}

std::optional<CommandBlock> writeFirmwareBlock(std::uint32_t address, std::uint32_t dataLength) {
    if (dataLength > MaxFieldLength) return std::nullopt;
    CommandBlock block = vendor(GroupFirmware, FnWriteBlock, aspi::SRB_DIR_OUT, dataLength);
    putBigEndian32(block, 4, address);
    putBigEndian16(block, 8, dataLength);
    return block;
}

std::optional<CommandBlock> writeBuffer(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset,
                                        std::uint32_t dataLength, std::uint8_t control) {
    // The offset has only bytes 3 to 5, so it is checked against 24 bits just as the length is
    // checked against 16.
    if (dataLength > MaxFieldLength || offset > MaxBufferOffset) return std::nullopt;
    CommandBlock block;
    block.cdb[0] = OpWriteBuffer;
    block.cdb[1] = mode;
    block.cdb[2] = bufferId;
    putBigEndian24(block, 3, offset);
    // Byte 6, the high byte of the 24-bit parameter list length, stays 0.
    putBigEndian16(block, 7, dataLength);
    block.cdb[9] = control;
    block.direction = aspi::SRB_DIR_OUT;
    block.dataLength = dataLength;
    return block;
}

}  // namespace tindra::blocks
