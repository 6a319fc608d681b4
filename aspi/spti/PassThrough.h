// One ASPI execute record carried out as a SCSI pass-through request: the direct call first, with
// the data in a buffer aligned as the adapter asks, and the buffered call when the direct one is
// refused (some controllers refuse direct transfers of exactly 32 KiB, the size of upload blocks).
#pragma once

#include <cstdint>

#include "DeviceIo.h"
#include "layer/AspiRecords.h"

namespace tindra::spti {

struct PassThroughTarget {
    DeviceHandle handle = NoDevice;
    std::uint8_t pathId = 0;
    std::uint8_t targetId = 0;
    std::uint8_t lun = 0;
    std::uint32_t alignmentMask = 0;
    std::uint32_t timeoutSeconds = 1;
};

// The largest alignment mask honoured; a larger or malformed one is served with page alignment.
inline constexpr std::uint32_t PageAlignmentMask = 4095;
std::uint32_t usableAlignmentMask(std::uint32_t mask);

// Host adapter status of a request the device did not finish within its time-out.
inline constexpr std::uint8_t HASTAT_COMMAND_TIMEOUT = 0x0B;

// Sends the request, fills the data buffer (direction in), SRB_HaStat, SRB_TargStat and, on CHECK
// CONDITION, SenseArea; answers the status to publish. SRB_Status itself is left to the caller,
// which writes it last. The sense area is left alone when the drive returns no sense data.
std::uint8_t runPassThrough(DeviceIo& io, const PassThroughTarget& target,
                            aspi::SRB_ExecSCSICmd& request);

}  // namespace tindra::spti
