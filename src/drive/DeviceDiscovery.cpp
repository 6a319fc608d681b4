// Finding the CD/DVD devices behind the ASPI layer: host adapter inquiry and target scan.
// Both requests complete before SendASPI32Command returns, so its return value is the result.
#include <array>
#include <cstdint>
#include <new>

#include "Program.h"
#include "drive/Command.h"

namespace tindra {

namespace {

// Each discovery request goes out in a zeroed block of 256 bytes, zeroed again in full every time,
// so a layer that writes more than the published record still writes into our memory.
constexpr std::size_t DiscoveryBlockSize = 256;
using DiscoveryBlock = std::array<std::uint8_t, DiscoveryBlockSize>;

static_assert(sizeof(aspi::SRB_HAInquiry) <= DiscoveryBlockSize);
static_assert(sizeof(aspi::SRB_GDEVBlock) <= DiscoveryBlockSize);

template <typename Record>
Record* freshRecord(DiscoveryBlock& block) {
    block.fill(0);
    return ::new (block.data()) Record{};
}

constexpr std::uint8_t DefaultTargetCount = 8;
constexpr std::size_t MaxTargetsByte = 3;  // HA_Unique byte 3: the adapter's maximum target count

}  // namespace

bool inquireHostAdapters(Program& program, std::uint8_t adapterCount) {
    DriveState& drive = program.drive;
    if (!drive.AspiLibrary) return false;
    DiscoveryBlock block;
    bool answered = false;
    for (unsigned adapter = 0; adapter < adapterCount; ++adapter) {
        auto* record = freshRecord<aspi::SRB_HAInquiry>(block);
        record->SRB_Cmd = aspi::SC_HA_INQUIRY;
        record->SRB_HaId = static_cast<std::uint8_t>(adapter);
        if (drive.AspiLibrary->sendCommand(record) != aspi::SS_COMP) continue;
        // One count serves every adapter: the last adapter that answers decides it.
        const std::uint8_t maxTargets = record->HA_Unique[MaxTargetsByte];
        drive.MaxTargetCount = maxTargets == 0 ? DefaultTargetCount : maxTargets;
        answered = true;
    }
    return answered;
}

bool scanTargets(Program& program, std::uint8_t adapterCount) {
    DriveState& drive = program.drive;
    if (!drive.AspiLibrary) return false;
    DiscoveryBlock block;
    bool answered = false;
    for (unsigned adapter = 0; adapter < adapterCount; ++adapter) {
        for (unsigned target = 0; target < drive.MaxTargetCount; ++target) {
            auto* record = freshRecord<aspi::SRB_GDEVBlock>(block);
            record->SRB_Cmd = aspi::SC_GET_DEV_TYPE;
            record->SRB_HaId = static_cast<std::uint8_t>(adapter);
            record->SRB_Target = static_cast<std::uint8_t>(target);
            record->SRB_Lun = 0;
            if (drive.AspiLibrary->sendCommand(record) != aspi::SS_COMP) continue;
            answered = true;
            if (record->SRB_DeviceType != aspi::DTYPE_CDROM) continue;
            // The table holds eight drives; a ninth and every later one are left out.
            if (drive.DeviceCount >= DeviceTableSize) continue;
            drive.DeviceTable[drive.DeviceCount] = adapter * 256u + target;
            ++drive.DeviceCount;
        }
    }
    return answered;
}

}  // namespace tindra
