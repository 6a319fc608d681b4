// What the SG_IO layer needs from the operating system: open a generic SCSI node, send one SG_IO
// request, close the node. Tests put an emulated device behind it; sysfs is read as plain files
// below a root directory, so tests hand the layer a tree of their own instead.
#pragma once

#include <scsi/sg.h>

#include <string>

namespace tindra::sg {

class SgDevices {
public:
    virtual ~SgDevices() = default;
    // Opens `path` for SG_IO; the descriptor, or -1 with `error` set to the errno value.
    virtual int openDevice(const std::string& path, int& error) = 0;
    // Sends one request and waits for its end; 0, or the errno value of the failed ioctl.
    virtual int sendSgIo(int descriptor, sg_io_hdr_t& request) = 0;
    virtual void closeDevice(int descriptor) = 0;
    // Opens a block device so that no mount and no other exclusive opener gets it while it is open
    // (O_EXCL), without waiting for a medium; the descriptor, or -1 with `error` set. Closed with
    // closeDevice.
    virtual int openExclusive(const std::string& path, int& error) = 0;
};

// The real nodes: open(2) and ioctl(SG_IO).
class LinuxSgDevices final : public SgDevices {
public:
    int openDevice(const std::string& path, int& error) override;
    int sendSgIo(int descriptor, sg_io_hdr_t& request) override;
    void closeDevice(int descriptor) override;
    int openExclusive(const std::string& path, int& error) override;
};

}  // namespace tindra::sg
