/*
 * Stands in for the system's device calls in pass-through tests: drives are a table matched by
 * path, open hands out handles numbered from FirstHandle by their index in handles_, and control
 * dispatches I/O control codes for address, adapter properties, SCSI pass-through and exclusive
 * access. Every control call on an open handle is logged in controls, and each pass-through that
 * gets past header and data-offset checks is logged in calls, before the drive's respond callback
 * decides the reply. A per-drive lock holder is shared by exclusiveAccess, close and
 * lockedAgainst, so a lock taken on one handle blocks pass-through on others until unlocked or
 * closed. Work handed to startWorker runs according to workerMode, with queued jobs run by
 * runWorkers and threads joined by the destructor.
 */
#include "FakeDevices.h"

#include <algorithm>
#include <cstring>

namespace tindra::spti::test {

namespace {

// Handle values start at 0x100, so none is zero and handle 0x102 maps back to handles_[2].
constexpr DeviceHandle FirstHandle = 0x100;

template <typename Header>
SeenCall describe(const FakeDrive& drive, std::uint32_t code, const Header& header) {
    SeenCall call;
    call.path = drive.path;
    call.code = code;
    // At most 16 CDB bytes are copied even if CdbLength claims more; both header types share these
    // field names.
    call.cdb.assign(header.Cdb, header.Cdb + std::min<std::size_t>(header.CdbLength, 16));
    call.dataIn = header.DataIn;
    call.length = header.DataTransferLength;
    call.timeoutSeconds = header.TimeOutValue;
    return call;
}

}  // namespace

nt::SCSI_ADDRESS scsiAddress(std::uint8_t port, std::uint8_t pathId, std::uint8_t targetId,
                             std::uint8_t lun) {
    // The first field, Length, holds the structure's own size.
    return nt::SCSI_ADDRESS{sizeof(nt::SCSI_ADDRESS), port, pathId, targetId, lun};
}

// Threads started in Thread mode are joined here, so none outlives the fake.
FakeDevices::~FakeDevices() { joinThreads(); }

// The first drive with a matching path wins; access is checked against the flag for the mode
// asked. Entries in handles_ are never removed, so handle numbers stay stable after close, and a
// path matching no drive gives file-not-found.
DeviceHandle FakeDevices::open(const std::string& path, DeviceAccess access, std::uint32_t& error) {
    for (std::size_t i = 0; i < drives_.size(); ++i) {
        const FakeDrive& drive = drives_[i];
        if (drive.path != path) continue;
        const bool allowed = access == DeviceAccess::ReadWrite ? drive.readWriteAllowed : drive.queryAllowed;
        if (!allowed) {
            error = nt::ErrorAccessDenied;
            return NoDevice;
        }
        handles_.push_back(Handle{i, access, true});
        ++openHandles;
        return FirstHandle + static_cast<DeviceHandle>(handles_.size() - 1);
    }
    error = nt::ErrorFileNotFound;
    return NoDevice;
}

void FakeDevices::close(DeviceHandle device) {
    // at() throws for a value that is not an issued handle; closing twice decrements openHandles
    // only once.
    Handle& handle = handles_.at(static_cast<std::size_t>(device - FirstHandle));
    if (handle.open) --openHandles;
    handle.open = false;
    std::optional<DeviceHandle>& holder = lockHolders_[handle.drive];
    // A lock held by this handle is released by the close and counted in locksDroppedByClose.
    if (holder == device) {
        holder.reset();
        ++locksDroppedByClose;
    }
}

std::optional<DeviceHandle> FakeDevices::lockHolder(std::size_t drive) const { return lockHolders_.at(drive); }

bool FakeDevices::lockedAgainst(DeviceHandle device, std::size_t drive) const {
    const std::optional<DeviceHandle>& holder = lockHolders_[drive];
    // A drive locked by another process, or by a different handle here, is locked against this
    // one; a handle's own lock never blocks it.
    return drives_[drive].otherHolder.has_value() || (holder && *holder != device);
}

bool FakeDevices::control(DeviceHandle device, std::uint32_t code, void* in, std::uint32_t inSize,
                          void* out, std::uint32_t outSize, std::uint32_t& returned,
                          std::uint32_t& error) {
    // Cleared first so every failure reports zero bytes returned.
    returned = 0;
    const Handle& handle = handles_.at(static_cast<std::size_t>(device - FirstHandle));
    if (!handle.open) {
        // A closed handle fails before its call is logged in controls.
        error = 6;  // ERROR_INVALID_HANDLE
        return false;
    }
    const FakeDrive& drive = drives_[handle.drive];
    SeenControl seen;
    seen.handle = device;
    seen.readWrite = handle.access == DeviceAccess::ReadWrite;
    seen.code = code;
    seen.inSize = inSize;
    // Logged before the code is examined, so refused and unknown codes are recorded too.
    controls.push_back(seen);
    switch (code) {
    case nt::IoctlScsiGetAddress:
        // A drive configured without a SCSI address fails this call like one that has none.
        if (!drive.address || outSize < sizeof(nt::SCSI_ADDRESS)) {
            error = 1;  // ERROR_INVALID_FUNCTION
            return false;
        }
        std::memcpy(out, &*drive.address, sizeof(nt::SCSI_ADDRESS));
        returned = sizeof(nt::SCSI_ADDRESS);
        return true;
    case nt::IoctlStorageQueryProperty: {
        nt::STORAGE_PROPERTY_QUERY query{};
        if (inSize < sizeof(query) || outSize < sizeof(nt::STORAGE_ADAPTER_DESCRIPTOR)) {
            error = nt::ErrorInvalidParameter;
            return false;
        }
        std::memcpy(&query, in, sizeof(query));
        // Only the adapter property is answered; its descriptor carries the drive's maximum
        // transfer length and alignment mask.
        if (query.PropertyId != nt::StorageAdapterProperty) {
            error = nt::ErrorInvalidParameter;
            return false;
        }
        nt::STORAGE_ADAPTER_DESCRIPTOR descriptor{};
        descriptor.Version = descriptor.Size = sizeof(descriptor);
        descriptor.MaximumTransferLength = drive.maximumTransferLength;
        descriptor.AlignmentMask = drive.alignmentMask;
        std::memcpy(out, &descriptor, sizeof(descriptor));
        returned = sizeof(descriptor);
        return true;
    }
    case nt::IoctlScsiPassThrough:
    case nt::IoctlScsiPassThroughDirect:
        // Pass-through needs a read/write handle; in and out are the same block.
        if (handle.access != DeviceAccess::ReadWrite) {
            error = nt::ErrorAccessDenied;
            return false;
        }
        if (in != out || inSize != outSize) {
            error = nt::ErrorInvalidParameter;
            return false;
        }
        if (lockedAgainst(device, handle.drive)) {
            error = nt::ErrorAccessDenied;
            return false;
        }
        if (!passThrough(drive, code, static_cast<std::uint8_t*>(in), inSize, error)) return false;
        returned = outSize;
        return true;
    case nt::IoctlCdromExclusiveAccess:
        if (inSize < sizeof(nt::CDROM_EXCLUSIVE_ACCESS)) {
            error = 24;  // ERROR_BAD_LENGTH
            return false;
        }
        // The log entry just pushed is passed on, so request type, flags and caller name are
        // recorded in it.
        return exclusiveAccess(device, handle.drive, controls.back(), in, out, outSize, returned, error);
    default:
        error = nt::ErrorInvalidFunction;
        return false;
    }
}

bool FakeDevices::exclusiveAccess(DeviceHandle device, std::size_t driveIndex, SeenControl& seen,
                                  const void* in, void* out, std::uint32_t outSize,
                                  std::uint32_t& returned, std::uint32_t& error) {
    const FakeDrive& drive = drives_[driveIndex];
    std::optional<DeviceHandle>& holder = lockHolders_[driveIndex];
    nt::CDROM_EXCLUSIVE_ACCESS access{};
    std::memcpy(&access, in, sizeof(access));
    seen.requestType = access.RequestType;
    seen.flags = access.Flags;
    // A configured exclusive-access error fails every request type, after its type and flags were
    // recorded.
    if (drive.exclusiveError) return error = *drive.exclusiveError, false;
    switch (access.RequestType) {
    case nt::ExclusiveAccessQueryState: {
        if (outSize < sizeof(nt::CDROM_EXCLUSIVE_LOCK_STATE)) return error = 122, false;  // ERROR_INSUFFICIENT_BUFFER
        nt::CDROM_EXCLUSIVE_LOCK_STATE state{};
        // Another process's name takes precedence; a lock held by a handle here is reported as the
        // layer's; the name is truncated to CallerName and not always zero-terminated.
        const std::string name = drive.otherHolder ? *drive.otherHolder : holder ? "the layer" : "";
        state.LockState = drive.otherHolder || holder ? 1 : 0;
        std::memcpy(state.CallerName, name.data(), std::min(name.size(), sizeof(state.CallerName)));
        std::memcpy(out, &state, sizeof(state));
        returned = sizeof(state);
        return true;
    }
    case nt::ExclusiveAccessLockDevice: {
        // The lock request must be exactly the lock structure's size.
        if (seen.inSize != sizeof(nt::CDROM_EXCLUSIVE_LOCK)) return error = 24, false;
        nt::CDROM_EXCLUSIVE_LOCK lock{};
        std::memcpy(&lock, in, sizeof(lock));
        const auto* name = lock.CallerName;
        seen.callerName.assign(name, std::find(name, name + sizeof(lock.CallerName), 0));
        if (drive.otherHolder || holder) return error = nt::ErrorAccessDenied, false;
        // refuseLockFlags rejects any flag other than CdromLockIgnoreVolume; a mounted file system
        // then requires that flag.
        if (drive.refuseLockFlags && (access.Flags & ~nt::CdromLockIgnoreVolume) != 0) {
            return error = nt::ErrorInvalidParameter, false;
        }
        if (drive.fileSystemMounted && (access.Flags & nt::CdromLockIgnoreVolume) == 0) {
            return error = nt::ErrorAccessDenied, false;
        }
        holder = device;
        return true;
    }
    case nt::ExclusiveAccessUnlockDevice:
        if (drive.unlockError) return error = *drive.unlockError, false;
        // Only the handle that took the lock may release it.
        if (holder != device) return error = nt::ErrorInvalidFunction, false;
        holder.reset();
        return true;
    default:
        return error = nt::ErrorInvalidParameter, false;
    }
}

// Validates the header of either form, locates data and sense space inside bounds, logs the call,
// asks the drive's respond callback, then writes status, sense length and transferred count back
// into the packet.
bool FakeDevices::passThrough(const FakeDrive& drive, std::uint32_t code, std::uint8_t* packet,
                              std::uint32_t size, std::uint32_t& error) {
    const bool direct = code == nt::IoctlScsiPassThroughDirect;
    nt::SCSI_PASS_THROUGH_DIRECT directHeader{};
    nt::SCSI_PASS_THROUGH bufferedHeader{};
    std::uint8_t* data = nullptr;
    std::uint32_t senseOffset = 0;
    std::uint8_t senseRoom = 0;
    SeenCall call;
    if (direct) {
        if (size < sizeof(directHeader)) return error = nt::ErrorInvalidParameter, false;
        std::memcpy(&directHeader, packet, sizeof(directHeader));
        if (directHeader.Length != sizeof(directHeader)) return error = nt::ErrorInvalidParameter, false;
        call = describe(drive, code, directHeader);
        data = static_cast<std::uint8_t*>(directHeader.DataBuffer);
        call.dataAddress = reinterpret_cast<std::uintptr_t>(data);
        senseOffset = directHeader.SenseInfoOffset;
        senseRoom = directHeader.SenseInfoLength;
        // A driver refuses a buffer that misses the adapter's alignment.
        if ((call.dataAddress & drive.alignmentMask) != 0) {
            calls.push_back(call);
            return error = nt::ErrorInvalidParameter, false;
        }
    } else {
        if (size < sizeof(bufferedHeader)) return error = nt::ErrorInvalidParameter, false;
        std::memcpy(&bufferedHeader, packet, sizeof(bufferedHeader));
        if (bufferedHeader.Length != sizeof(bufferedHeader)) return error = nt::ErrorInvalidParameter, false;
        call = describe(drive, code, bufferedHeader);
        // The data must fit inside the packet: offset within the packet and DataTransferLength
        // bytes after it.
        if (bufferedHeader.DataBufferOffset > size ||
            size - bufferedHeader.DataBufferOffset < bufferedHeader.DataTransferLength) {
            return error = nt::ErrorInvalidParameter, false;
        }
        data = packet + bufferedHeader.DataBufferOffset;
        senseOffset = bufferedHeader.SenseInfoOffset;
        senseRoom = bufferedHeader.SenseInfoLength;
    }
    // The sense area must also lie wholly inside the packet.
    if (senseOffset > size || size - senseOffset < senseRoom) return error = nt::ErrorInvalidParameter, false;
    if (call.dataIn == nt::ScsiIoctlDataOut && call.length != 0) {
        call.dataOut.assign(data, data + call.length);
    }
    calls.push_back(call);
    // refuseDirect lets a test fail direct transfers by length, after the call is logged.
    if (direct && drive.refuseDirect && drive.refuseDirect(call.length)) {
        return error = nt::ErrorIoDevice, false;
    }

    const DriveReply reply = drive.respond ? drive.respond(call) : DriveReply{};
    if (reply.fail) return error = reply.error, false;
    // Data-out reports its full length; data-in reports what the reply supplied, so a 36-byte
    // request answered with 8 bytes reports 8.
    std::uint32_t transferred = call.dataIn == nt::ScsiIoctlDataOut ? call.length : 0;
    if (call.dataIn == nt::ScsiIoctlDataIn) {
        transferred = std::min<std::uint32_t>(call.length, static_cast<std::uint32_t>(reply.dataIn.size()));
        if (transferred != 0) std::memcpy(data, reply.dataIn.data(), transferred);
    }
    // Sense is cut to the room the header offered.
    const auto senseLength = static_cast<std::uint8_t>(std::min<std::size_t>(senseRoom, reply.sense.size()));
    if (senseLength != 0) std::memcpy(packet + senseOffset, reply.sense.data(), senseLength);
    // ScsiStatus, SenseInfoLength and DataTransferLength sit at the same offsets in both headers.
    packet[offsetof(nt::SCSI_PASS_THROUGH, ScsiStatus)] = reply.scsiStatus;
    packet[offsetof(nt::SCSI_PASS_THROUGH, SenseInfoLength)] = senseLength;
    std::memcpy(packet + offsetof(nt::SCSI_PASS_THROUGH, DataTransferLength), &transferred, sizeof(transferred));
    return true;
}

bool FakeDevices::startWorker(std::function<void()> job) {
    switch (workerMode) {
    // Refuse runs nothing; Immediate runs the job on the caller's thread; Thread starts a thread;
    // Deferred queues it for runWorkers.
    case WorkerMode::Refuse:
        return false;
    case WorkerMode::Immediate:
        job();
        return true;
    case WorkerMode::Thread:
        threads_.emplace_back(std::move(job));
        return true;
    case WorkerMode::Deferred:
        deferred_.push_back(std::move(job));
        return true;
    }
    return false;
}

std::size_t FakeDevices::runWorkers() {
    // The queue is taken out before running, so jobs queued by a running job wait for the next
    // call; the count answered is of jobs run now.
    auto jobs = std::move(deferred_);
    deferred_.clear();
    for (auto& job : jobs) job();
    return jobs.size();
}

void FakeDevices::joinThreads() {
    // Waits for every started thread, then empties the list so a second call has nothing to join.
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
}

}  // namespace tindra::spti::test
