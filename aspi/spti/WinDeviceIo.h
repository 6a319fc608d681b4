// The real Windows calls behind DeviceIo.
#pragma once

#include "DeviceIo.h"

namespace tindra::spti {

class WinDeviceIo final : public DeviceIo {
public:
    DeviceHandle open(const std::string& path, DeviceAccess access, std::uint32_t& error) override;
    bool control(DeviceHandle device, std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                 std::uint32_t outSize, std::uint32_t& returned, std::uint32_t& error) override;
    void close(DeviceHandle device) override;
    // The thread holds a reference on the module that contains this code, so a program that
    // unloads the layer while a worker is ending does not pull the code from under it.
    bool startWorker(std::function<void()> job) override;
};

}  // namespace tindra::spti
