// Commands that the kernel's CD-ROM driver and Wine send when they open a CD/DVD drive, which the
// handler answers itself as a drive without a disc would; everything else goes to the emulated
// drive. TEST UNIT READY is the drive's: the update waits on its answers during the reload.
#pragma once

#include <cstdint>

namespace tindra::tcmu {

// MEDIUM NOT PRESENT: what a drive without a disc answers to the commands below.
inline constexpr std::uint8_t MediumNotPresent[3] = {0x02, 0x3A, 0x00};

bool answeredAsEmptyDrive(std::uint8_t opcode);

}  // namespace tindra::tcmu
