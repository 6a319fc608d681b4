// The Windows calls the layer makes, behind one interface so tests can stand in for the devices:
// CreateFileA, DeviceIoControl, CloseHandle, and starting the worker thread of a request.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tindra::spti {

// An open device; the real layer stores a Windows HANDLE here.
using DeviceHandle = std::intptr_t;
inline constexpr DeviceHandle NoDevice = -1;

enum class DeviceAccess {
    QueryOnly,  // no data access: enough for the address and property queries, granted to any user
    ReadWrite,  // what SCSI pass-through needs; only an administrator gets it
};

class DeviceIo {
public:
    virtual ~DeviceIo() = default;

    // CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING).
    // NoDevice on failure, with the Win32 error code in `error`.
    virtual DeviceHandle open(const std::string& path, DeviceAccess access, std::uint32_t& error) = 0;

    // DeviceIoControl, synchronous. `returned` gets the bytes written to `out`; on failure the
    // answer is false with the Win32 error code in `error`.
    virtual bool control(DeviceHandle device, std::uint32_t code, void* in, std::uint32_t inSize,
                         void* out, std::uint32_t outSize, std::uint32_t& returned,
                         std::uint32_t& error) = 0;

    virtual void close(DeviceHandle device) = 0;

    // Runs `job` on a new thread that the layer does not wait for; false when no thread could be
    // started (the job has then not run).
    virtual bool startWorker(std::function<void()> job) = 0;
};

}  // namespace tindra::spti
