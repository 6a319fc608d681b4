// The nine drive commands: each prepares DriveRequest for CurrentDrive, fills in its command block
// and executes it. Data passes through the start of TransferBuffer.
#include <algorithm>

#include "Program.h"
#include "drive/Command.h"
#include "drive/CommandBlocks.h"

namespace tindra {

namespace {

enum class Path : std::uint8_t { AsFlagged, Long };

bool sendBlock(Program& program, const std::optional<CommandBlock>& block, Path path = Path::AsFlagged) {
    DriveState& drive = program.drive;
    // Refused before anything changes: an argument the block cannot carry, data that would not fit
    // TransferBuffer, a layer that is gone, or a window event inside another request's wait.
    if (!block || block->dataLength > TransferBufferSize) return false;
    if (!drive.AspiLibrary || drive.RequestInFlight || drive.CurrentDrive >= DeviceTableSize) return false;

    prepareRequest(program);
    drive.DriveRequest.SRB_Flags = block->direction;
    drive.DriveRequest.SRB_BufLen = block->dataLength;
    std::copy(block->cdb.begin(), block->cdb.end(), drive.DriveRequest.CDBByte);
    // The commit and every request after it, until the reload wait clears the flag, take the long path.
    if (path == Path::Long) drive.LongCommandFlag = 1;
    return executeRequest(program);
}

}  // namespace

bool inquiry(Program& program, std::uint8_t allocationLength) {
    return sendBlock(program, blocks::inquiry(allocationLength));
}

bool testUnitReady(Program& program) { return sendBlock(program, blocks::testUnitReady()); }

bool readVendorInfo(Program& program) { return sendBlock(program, blocks::readVendorInfo()); }

bool probeVendorCommands(Program& program, std::uint32_t dataLength) {
    return sendBlock(program, blocks::probeVendorCommands(dataLength));
}

bool readConfigPage(Program& program, std::uint16_t page) { return sendBlock(program, blocks::readConfigPage(page)); }

bool writeConfigPage(Program& program, std::uint32_t dataLength, std::uint16_t page) {
    return sendBlock(program, blocks::writeConfigPage(dataLength, page));
}

bool commitFirmware(Program& program, std::uint8_t flags) {
    return sendBlock(program, blocks::commitFirmware(flags), Path::Long);
}

bool writeFirmwareBlock(Program& program, std::uint32_t address, std::uint32_t dataLength) {
    return sendBlock(program, blocks::writeFirmwareBlock(address, dataLength));
}

bool writeBuffer(Program& program, std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset,
                 std::uint32_t dataLength, std::uint8_t control) {
    return sendBlock(program, blocks::writeBuffer(mode, bufferId, offset, dataLength, control));
}

}  // namespace tindra
