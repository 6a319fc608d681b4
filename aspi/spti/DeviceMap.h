// Discovery: the CD/DVD devices Windows names \\.\CdRom0, \\.\CdRom1, ..., their SCSI addresses,
// and the ASPI adapters and targets the layer shows for them (one adapter per port).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DeviceIo.h"

namespace tindra::spti {

struct SptiDevice {
    std::string path;                  // "\\.\CdRomN"
    DeviceHandle handle = NoDevice;    // read/write handle; NoDevice while access is refused
    bool addressKnown = false;         // IOCTL_SCSI_GET_ADDRESS answered
    std::uint8_t portNumber = 0;
    std::uint8_t pathId = 0;
    std::uint8_t targetId = 0;
    std::uint8_t lun = 0;
    std::uint32_t alignmentMask = 0;       // from the adapter descriptor; 0 when unknown
    std::uint32_t maximumTransferLength = 0;
    std::uint8_t haId = 0;             // ASPI host adapter
    std::uint8_t target = 0;           // ASPI target (the logical unit is always 0)
    std::optional<std::uint32_t> timeoutHalfSeconds;  // set by a time-out record
    bool exclusivelyLocked = false;    // this layer holds the driver's exclusive lock on `handle`
};

struct SptiAdapter {
    std::uint32_t port = 0;            // SCSI port, or 256 + device index when the port is unknown
    std::uint32_t alignmentMask = 0;
    std::uint32_t maximumTransferLength = 0;
};

struct DeviceMap {
    std::vector<SptiAdapter> adapters;  // in ASPI adapter order
    std::vector<SptiDevice> devices;    // ordered by adapter, then target
    std::uint8_t maxTargets = 8;        // the same for every adapter: the program probes every
                                        // adapter with the count the last one reports
};

// Device names tried: \\.\CdRom0 up to this number.
inline constexpr unsigned HighestCdRomNumber = 31;

// Opens every CD/DVD device it can see. A device that refuses read/write access (no administrator
// rights) is still listed, from the answers to its query-only handle.
DeviceMap discoverDevices(DeviceIo& io);

}  // namespace tindra::spti
