// The SCSI hosts and devices the kernel knows, read from sysfs:
//   <sysfs>/class/scsi_host/hostN/proc_name          one host adapter per hostN
//   <sysfs>/bus/scsi/devices/H:C:T:L/type             the peripheral device type, decimal
//   <sysfs>/bus/scsi/devices/H:C:T:L/scsi_generic/sgN the generic node, /dev/sgN
//   <sysfs>/bus/scsi/devices/H:C:T:L/block/srN         the block device of a CD/DVD drive, /dev/srN
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tindra::sg {

struct ScsiAddress {
    unsigned host = 0;
    unsigned channel = 0;
    unsigned target = 0;
    unsigned lun = 0;
    friend bool operator==(const ScsiAddress&, const ScsiAddress&) = default;
};

struct ScsiHost {
    unsigned number = 0;     // N of hostN
    std::string driverName;  // proc_name, for instance "virtio_scsi" or "ahci"
};

struct ScsiDevice {
    ScsiAddress address;
    std::uint8_t deviceType = 0x1F;  // unknown until read
    std::string node;                // path of its /dev/sg* node; empty when the sg driver has none
    std::string blockName;           // "sr0" and the like; empty when no block driver took it
};

struct ScsiTopology {
    std::vector<ScsiHost> hosts;      // ascending host number
    std::vector<ScsiDevice> devices;  // ascending host, channel, target, LUN
};

// Reads the hosts and devices below `sysfsRoot`; nodes are named below `devRoot`.
// Entries that cannot be read or parsed are left out.
ScsiTopology readScsiTopology(const std::filesystem::path& sysfsRoot,
                              const std::filesystem::path& devRoot);

// "H:C:T:L" as sysfs names a device; false for any other name.
bool parseScsiAddress(const std::string& text, ScsiAddress& address);

}  // namespace tindra::sg
