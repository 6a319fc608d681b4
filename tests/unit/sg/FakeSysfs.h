// A sysfs tree of SCSI hosts and devices in a temporary folder, as the kernel lays it out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tindra::sg::testing {

class FakeSysfs {
public:
    FakeSysfs();
    ~FakeSysfs();
    FakeSysfs(const FakeSysfs&) = delete;
    FakeSysfs& operator=(const FakeSysfs&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path devRoot() const { return root_ / "dev"; }

    void addHost(unsigned number, const std::string& driverName);
    // A device "H:C:T:L" with its type; `sgNode` such as "sg0", or empty for a device without one.
    void addDevice(const std::string& address, std::uint8_t type, const std::string& sgNode);
    // The sr driver's block device `disk` ("sr0") of the device at `address`, with its media
    // polling value and its device number "11:N".
    void addBlockDevice(const std::string& address, const std::string& disk, const std::string& pollValue);
    std::string pollValue(const std::string& disk) const;
    // Entries of the devices folder that are not devices.
    void addOtherEntry(const std::string& name);

private:
    std::filesystem::path root_;
};

}  // namespace tindra::sg::testing
