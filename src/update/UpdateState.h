// Results of the drive scan and the state of the update run.
#pragma once

#include <array>
#include <cstdint>

#include "drive/DriveState.h"

namespace tindra {

struct UpdateState {
    // DeviceTable indices in the order the scan queued them; the run takes the last one first.
    std::array<std::uint8_t, DeviceTableSize> UpdateQueue{};
    std::uint8_t UpdateQueueCount = 0;
    std::uint8_t BootStateFlag = 0;
    std::array<std::uint8_t, 2> ImageRevisionLetters{};
    std::uint8_t ImageVersion = 0;
    std::array<std::uint8_t, 2> DriveRevisionLetters{};
    std::uint8_t DriveVariantDigit = 0;
    std::uint8_t DriveVersion = 0;
    std::uint8_t SecondRegionOnly = 0;
};

}  // namespace tindra
