// Commands that the kernel's CD-ROM driver and Wine send when they open a CD/DVD drive, which the
// handler answers itself as a drive without a disc would; everything else goes to the emulated
// drive. TEST UNIT READY is the drive's: the update waits on its answers during the reload.
#pragma once

#include <cstdint>
#include <span>

namespace tindra::tcmu {

// MEDIUM NOT PRESENT: what a drive without a disc answers to the commands below.
inline constexpr std::uint8_t MediumNotPresent[3] = {0x02, 0x3A, 0x00};

bool answeredAsEmptyDrive(std::uint8_t opcode);

// The data direction of a command block of the emulated drive's command set, as the drive knows it
// from the block itself (a TCMU entry does not say, and an initiator moving no bytes sends none):
// SRB_DIR_OUT, SRB_DIR_IN or 0.
std::uint8_t driveDataDirection(std::span<const std::uint8_t> cdb);

}  // namespace tindra::tcmu
