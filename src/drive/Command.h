// The drive command layer: ASPI loading and discovery, request execution, the long-running
// command runner and the nine drive commands. Every routine reports success as bool and shows
// nothing itself (but the status-bar texts and the "Time Out" box of the long path).
#pragma once

#include <array>
#include <cstdint>

namespace tindra {

struct Program;

// Discovery.
bool initAspi(Program& program);
bool inquireHostAdapters(Program& program, std::uint8_t adapterCount);
bool scanTargets(Program& program, std::uint8_t adapterCount);

// Request execution.
void prepareRequest(Program& program);
bool executeRequest(Program& program);
bool setTargetTimeout(Program& program, std::uint32_t seconds);

// The long path of executeRequest, and the routine of its worker thread.
bool executeLongRequest(Program& program);
std::uint32_t longCommandWorker(Program& program, std::uint32_t argument);

// The 12 command bytes, direction and data length of one drive command.
struct CommandBlock {
    std::array<std::uint8_t, 12> cdb{};
    std::uint8_t direction = 0;  // SRB_DIR_IN, SRB_DIR_OUT or 0
    std::uint32_t dataLength = 0;

    bool operator==(const CommandBlock&) const = default;
};

// The drive commands. Each sends to CurrentDrive; data passes through the start of TransferBuffer.
// A data length that does not fit TransferBuffer or the command block's field is refused: false,
// nothing sent.
bool inquiry(Program& program, std::uint8_t allocationLength);
bool testUnitReady(Program& program);
bool readVendorInfo(Program& program);
bool probeVendorCommands(Program& program, std::uint32_t dataLength);
bool readConfigPage(Program& program, std::uint16_t page);
bool writeConfigPage(Program& program, std::uint32_t dataLength, std::uint16_t page);
bool commitFirmware(Program& program, std::uint8_t flags);
bool writeFirmwareBlock(Program& program, std::uint32_t address, std::uint32_t dataLength);
bool writeBuffer(Program& program, std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset,
                 std::uint32_t dataLength, std::uint8_t control);

}  // namespace tindra
