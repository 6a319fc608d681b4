// The nine command blocks byte for byte, with direction and data length, and the arguments the
// blocks cannot carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptedAspi.h"
#include "layer/AspiRecords.h"
#include "drive/CommandBlocks.h"

namespace tindra::drivetest {
namespace {

using aspi::SRB_DIR_IN;
using aspi::SRB_DIR_OUT;

// One row of the table: the builder's result, the twelve bytes it must hold written as spaced
// upper-case hex, the transfer direction (0 where no data moves) and the data length the record
// will carry.
struct BlockCase {
    std::string name;
    // Empty when the builder refused its arguments; every row here expects a block.
    std::optional<CommandBlock> built;
    std::string cdb;  // 12 bytes in hex
    std::uint8_t direction;
    // Not always what the block asks for: inquiry(0xFF) puts FF in byte 4 yet still transfers 36
    // bytes.
    std::uint32_t dataLength;
};

// Multi-byte fields are big-endian, e.g. writeFirmwareBlock(0x18000, 32768) puts offset 00 01 80
// 00 in bytes 4 to 7 and length 80 00 in bytes 8 and 9.
std::vector<BlockCase> blockCases() {
    return {
        {"inquiry 36", blocks::inquiry(36), "12 00 00 00 24 00 00 00 00 00 00 00", SRB_DIR_IN, 36},
        {"inquiry 255 still reads 36", blocks::inquiry(0xFF), "12 00 00 00 FF 00 00 00 00 00 00 00", SRB_DIR_IN, 36},
        {"test unit ready", blocks::testUnitReady(), "00 00 00 00 00 00 00 00 00 00 00 00", 0, 0},
        {"vendor information", blocks::readVendorInfo(), "F3 0E 02 00 00 00 00 00 00 00 00 00", SRB_DIR_IN, 128},
        {"probe without data is a read", blocks::probeVendorCommands(0), "F3 0F 00 00 00 00 00 00 00 00 00 00",
         SRB_DIR_IN, 0},
        {"probe 1234h", blocks::probeVendorCommands(0x1234), "F3 0F 00 00 00 00 00 12 34 00 00 00", SRB_DIR_IN,
         0x1234},
        {"read page 7", blocks::readConfigPage(7), "F3 0F 02 00 00 00 07 00 80 00 00 00", SRB_DIR_IN, 128},
        {"read page ABCDh", blocks::readConfigPage(0xABCD), "F3 0F 02 00 00 AB CD 00 80 00 00 00", SRB_DIR_IN, 128},
        {"write page 7", blocks::writeConfigPage(128, 7), "F3 0F 01 00 00 00 07 00 80 00 00 00", SRB_DIR_OUT, 128},
        {"commit flags 5Ah", blocks::commitFirmware(0x5A), "F3 0F 80 5A 00 00 00 00 00 00 00 00", 0, 0},
        {"block at 18000h of 32768", blocks::writeFirmwareBlock(0x18000, 32768),
         "F3 0F 82 00 00 01 80 00 80 00 00 00", SRB_DIR_OUT, 32768},
        {"block at 12345678h of FFFFh", blocks::writeFirmwareBlock(0x12345678, 0xFFFF),
         "F3 0F 82 00 12 34 56 78 FF FF 00 00", SRB_DIR_OUT, 0xFFFF},
        {"write buffer mode 1", blocks::writeBuffer(1, 1, 0, 0, 0), "3B 01 01 00 00 00 00 00 00 00 00 00",
         SRB_DIR_OUT, 0},
        {"write buffer mode 6 header", blocks::writeBuffer(6, 0, 0, 0x8000, 0x40),
         "3B 06 00 00 00 00 00 80 00 40 00 00", SRB_DIR_OUT, 0x8000},
        {"write buffer mode 6 at 1F8000h", blocks::writeBuffer(6, 0, 0x1F8000, 0x8000, 0x80),
         "3B 06 00 1F 80 00 00 80 00 80 00 00", SRB_DIR_OUT, 0x8000},
        {"write buffer mode 7 save", blocks::writeBuffer(7, 0, 0, 0, 0x80), "3B 07 00 00 00 00 00 00 00 80 00 00",
         SRB_DIR_OUT, 0},
        {"write buffer largest offset", blocks::writeBuffer(6, 2, 0xFFFFFF, 0xFFFF, 0),
         "3B 06 02 FF FF FF 00 FF FF 00 00 00", SRB_DIR_OUT, 0xFFFF},
    };
}

TEST(CommandBlocks, BuildTheirBytesDirectionAndLength) {
    for (const auto& c : blockCases()) {
        SCOPED_TRACE(c.name);
        // An ASSERT ends the whole test, not just this row, because the lines after it dereference
        // the block.
        ASSERT_TRUE(c.built.has_value());
        // Compared as text so a failure prints both byte lists side by side.
        EXPECT_EQ(hexBytes(c.built->cdb.data(), c.built->cdb.size()), c.cdb);
        EXPECT_EQ(c.built->direction, c.direction);
        EXPECT_EQ(c.built->dataLength, c.dataLength);
    }
}

// Each 16-bit length field takes 0xFFFF (see the table) and refuses 0x10000; write buffer's 24-bit
// offset takes 0xFFFFFF and refuses 0x1000000.
TEST(CommandBlocks, RefuseWhatTheirFieldsCannotCarry) {
    EXPECT_FALSE(blocks::probeVendorCommands(0x10000));
    EXPECT_FALSE(blocks::writeConfigPage(0x10000, 7));
    EXPECT_FALSE(blocks::writeFirmwareBlock(0, 65536));
    // Cut to 16 bits this length would read as 0xFFFF, a length the builder accepts, so a builder
    // that truncated before checking would fail here.
    EXPECT_FALSE(blocks::writeFirmwareBlock(0, 0xFFFFFFFF));
    EXPECT_FALSE(blocks::writeBuffer(6, 0, 0, 0x10000, 0));
    // Offsets beyond 24 bits would land at a wrapped address.
    EXPECT_FALSE(blocks::writeBuffer(6, 0, 0x1000000, 0x8000, 0));
}

}  // namespace
}  // namespace tindra::drivetest
