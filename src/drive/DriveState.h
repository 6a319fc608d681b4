// State of the drive command layer: the loaded ASPI layer, the device table, the one request
// record with its data buffer and sense copy, and the flags of the two execution paths.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "layer/AspiRecords.h"
#include "drive/DriveWaits.h"
#include "layer/Aspi.h"

namespace tindra {

inline constexpr std::size_t DeviceTableSize = 8;
inline constexpr std::size_t TransferBufferSize = 65536;
inline constexpr std::size_t SenseDataSize = 18;

// The host adapter and the target of a DeviceTable entry.
inline std::uint8_t tableAdapter(std::uint32_t entry) { return static_cast<std::uint8_t>((entry >> 8) & 0xFFu); }
inline std::uint8_t tableTarget(std::uint32_t entry) { return static_cast<std::uint8_t>(entry & 0xFFu); }

struct DriveState {
    // The loaded layer; quitApplication unloads it (the object is then gone and no command is sent).
    std::unique_ptr<Aspi> AspiLibrary;
    // Host adapter in bits 8..15, target in bits 0..7.
    std::array<std::uint32_t, DeviceTableSize> DeviceTable{};
    std::uint8_t DeviceCount = 0;
    std::uint8_t CurrentDrive = 0;
    std::uint8_t MaxTargetCount = 0;

    aspi::SRB_ExecSCSICmd DriveRequest{};
    std::array<std::uint8_t, TransferBufferSize> TransferBuffer{};
    std::array<std::uint8_t, SenseDataSize> SenseData{};
    std::uint8_t CommandFailed = 0;
    std::uint8_t TimeoutPending = 1;
    std::uint8_t LongCommandFlag = 0;
    // True while a request is with the ASPI layer (window events that run in the pump meanwhile
    // must not send a command: every command shares DriveRequest).
    bool RequestInFlight = false;
    // The check mode: request execution sends only requests that change nothing on a drive, and
    // keeps each one it refused (its command block) as a program fault.
    bool ReadOnly = false;
    std::vector<std::string> RefusedRequests;
    // The device table entry of the drive the layer holds for the update, while it holds it.
    std::optional<std::uint32_t> HeldDrive;
    // Who hears of the waits; never null (the program points it at its front-end).
    DriveWaits* waits = &unwatched;

private:
    inline static UnwatchedDriveWaits unwatched;
};

}  // namespace tindra
