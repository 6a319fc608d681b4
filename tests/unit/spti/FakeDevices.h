// Stand-in for the Windows calls of the SPTI layer: CD/DVD devices with a SCSI address, an adapter
// descriptor and a scripted drive behind the pass-through calls, plus a worker starter that tests
// run by hand, at once, on a real thread, or refuse.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DeviceIo.h"
#include "NtStorage.h"

namespace tindra::spti::test {

// One pass-through call as the device saw it.
struct SeenCall {
    std::string path;
    std::uint32_t code = 0;                 // which control code carried it
    std::vector<std::uint8_t> cdb;          // CdbLength bytes
    std::uint8_t dataIn = 0;
    std::uint32_t length = 0;
    std::uint32_t timeoutSeconds = 0;
    std::uintptr_t dataAddress = 0;         // where the driver would transfer (direct call only)
    std::vector<std::uint8_t> dataOut;      // the bytes sent, for direction out
};

// One DeviceIoControl call of any kind, as the device saw it.
struct SeenControl {
    DeviceHandle handle = NoDevice;
    bool readWrite = false;                 // the handle has read/write access
    std::uint32_t code = 0;
    std::uint32_t inSize = 0;
    // Exclusive access requests: the request type, the flags and, for a lock, the caller name up
    // to its NUL (all of the field when it has none).
    std::uint32_t requestType = 0;
    std::uint32_t flags = 0;
    std::string callerName;
};

struct DriveReply {
    bool fail = false;                      // DeviceIoControl answers FALSE with `error`
    std::uint32_t error = 0;
    std::uint8_t scsiStatus = 0;
    std::vector<std::uint8_t> dataIn;
    std::vector<std::uint8_t> sense;
};

struct FakeDrive {
    std::string path;                       // "\\.\CdRomN"
    bool readWriteAllowed = true;           // false: only query handles (no administrator rights)
    bool queryAllowed = true;               // false: not even a query handle
    std::optional<nt::SCSI_ADDRESS> address;
    std::uint32_t alignmentMask = 0;
    std::uint32_t maximumTransferLength = 0x10000;
    // The direct call fails with ErrorIoDevice for these transfer lengths, as some controllers do.
    std::function<bool(std::uint32_t length)> refuseDirect;
    std::function<DriveReply(const SeenCall&)> respond;

    // The exclusive lock, which otherwise works as the class driver's: one handle at a time holds
    // it, only that handle gives it back or sends requests, and closing the handle drops it.
    std::optional<std::uint32_t> exclusiveError;  // every exclusive access request fails so (Wine)
    bool fileSystemMounted = false;               // a lock without CdromLockIgnoreVolume is denied
    bool refuseLockFlags = false;                 // a lock with flags other than that one is an invalid parameter
    std::optional<std::string> otherHolder;       // another program holds the lock under this name
    std::optional<std::uint32_t> unlockError;     // unlock requests fail so
};

enum class WorkerMode { Deferred, Immediate, Thread, Refuse };

class FakeDevices final : public DeviceIo {
public:
    explicit FakeDevices(std::vector<FakeDrive> drives)
        : drives_(std::move(drives)), lockHolders_(drives_.size()) {}
    ~FakeDevices() override;

    DeviceHandle open(const std::string& path, DeviceAccess access, std::uint32_t& error) override;
    bool control(DeviceHandle device, std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                 std::uint32_t outSize, std::uint32_t& returned, std::uint32_t& error) override;
    void close(DeviceHandle device) override;
    bool startWorker(std::function<void()> job) override;

    // Runs the jobs started in Deferred mode; answers how many ran.
    std::size_t runWorkers();
    void joinThreads();

    // Whether the layer's lock is held on the drive at `drive` (its index), and by which handle.
    std::optional<DeviceHandle> lockHolder(std::size_t drive) const;

    WorkerMode workerMode = WorkerMode::Deferred;
    std::vector<SeenCall> calls;            // pass-through calls, in order
    std::vector<SeenControl> controls;      // every control call on an open handle, in order
    std::size_t openHandles = 0;
    std::size_t locksDroppedByClose = 0;    // locks that ended with their handle, never given back

private:
    struct Handle {
        std::size_t drive = 0;
        DeviceAccess access = DeviceAccess::QueryOnly;
        bool open = false;
    };
    bool passThrough(const FakeDrive& drive, std::uint32_t code, std::uint8_t* packet,
                     std::uint32_t size, std::uint32_t& error);
    bool exclusiveAccess(DeviceHandle device, std::size_t drive, SeenControl& seen, const void* in,
                         void* out, std::uint32_t outSize, std::uint32_t& returned, std::uint32_t& error);
    bool lockedAgainst(DeviceHandle device, std::size_t drive) const;

    std::vector<FakeDrive> drives_;
    std::vector<std::optional<DeviceHandle>> lockHolders_;  // per drive
    std::vector<Handle> handles_;
    std::vector<std::function<void()>> deferred_;
    std::vector<std::thread> threads_;
};

nt::SCSI_ADDRESS scsiAddress(std::uint8_t port, std::uint8_t pathId, std::uint8_t targetId,
                             std::uint8_t lun = 0);

}  // namespace tindra::spti::test
