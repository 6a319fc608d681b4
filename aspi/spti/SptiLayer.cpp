/*
 * Implements SptiLayer's ASPI entry points over the device map that discoverDevices builds on
 * first use. sendCommand dispatches on SRB_Cmd. Inquiry, device type and time-out records are
 * answered at once under mutex_, and sendCommand publishes their status. An execute record is
 * checked and copied into a PassThroughTarget under the lock, then run by runPassThrough on a
 * worker started through DeviceIo, and the worker publishes the final status. Devices are
 * addressed by adapter and target with LUN 0 only. Each device's read/write handle is opened
 * lazily and closed, after any exclusive lock is given back, when the layer is destroyed.
 */
#include "SptiLayer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "PassThrough.h"
#include "Timeout.h"

namespace tindra::spti {

namespace {

constexpr char ManagerId[] = "Tindra SPTI";
constexpr std::uint8_t AdapterOwnId = 7;

}  // namespace

// A release store, so a caller that sees a final status through an acquiring read also sees the
// fields written before it, such as SRB_TargStat and the data.
void publishStatus(std::uint8_t& status, std::uint8_t value) {
    std::atomic_ref<std::uint8_t>(status).store(value, std::memory_order_release);
}

SptiLayer::SptiLayer(DeviceIo& io) : io_(io) {}

SptiLayer::~SptiLayer() {
    // No call ever reached devices(), so there is nothing to give back or close.
    if (!map_) return;
    for (SptiDevice& device : map_->devices) {
        // Closing the handle would drop the lock too; give it back first all the same.
        if (device.exclusivelyLocked) giveBack(device);
        if (device.handle != NoDevice) io_.close(device.handle);
    }
}

DeviceMap& SptiLayer::devices() {
    // Discovery runs once, on the first call that needs the map; every caller holds mutex_ here,
    // so two threads cannot both discover.
    if (!map_) map_ = discoverDevices(io_);
    return *map_;
}

SptiDevice* SptiLayer::findDevice(std::uint8_t haId, std::uint8_t target, std::uint8_t lun) {
    // Only LUN 0 is served; any other LUN counts as no device.
    if (lun != 0) return nullptr;
    for (SptiDevice& device : devices().devices) {
        if (device.haId == haId && device.target == target) return &device;
    }
    return nullptr;
}

DeviceHandle SptiLayer::readWriteHandle(SptiDevice& device, std::uint32_t& error) {
    // Without administrator rights the device opens for queries only; try again here in case the
    // access that was refused at discovery has been given since.
    if (device.handle == NoDevice) device.handle = io_.open(device.path, DeviceAccess::ReadWrite, error);
    return device.handle;
}

std::uint32_t SptiLayer::getSupportInfo() {
    std::lock_guard lock(mutex_);
    const auto count = static_cast<std::uint32_t>(devices().adapters.size());
    // The status goes in bits 8 to 15 and the adapter count in the low byte; for example, two
    // adapters give (SS_COMP << 8) | 2.
    if (count == 0) return std::uint32_t{aspi::SS_NO_ADAPTERS} << 8;
    return (std::uint32_t{aspi::SS_COMP} << 8) | count;
}

std::uint32_t SptiLayer::sendCommand(void* request) {
    // A null record has no status field, so nothing is published.
    if (request == nullptr) return aspi::SS_INVALID_SRB;
    auto& header = *static_cast<aspi::SRB_Header*>(request);
    std::uint8_t status = aspi::SS_INVALID_CMD;
    switch (header.SRB_Cmd) {
    case aspi::SC_HA_INQUIRY:
        status = inquireAdapter(*static_cast<aspi::SRB_HAInquiry*>(request));
        break;
    case aspi::SC_GET_DEV_TYPE:
        status = getDeviceType(*static_cast<aspi::SRB_GDEVBlock*>(request));
        break;
    case aspi::SC_GETSET_TIMEOUTS:
        status = getSetTimeout(*static_cast<aspi::SRB_GetSetTimeouts*>(request));
        break;
    case aspi::SC_EXEC_SCSI_CMD:
        // execute publishes its own status, possibly later from the worker, so it skips the
        // publish below.
        return execute(*static_cast<aspi::SRB_ExecSCSICmd*>(request));
    default:
        break;
    }
    publishStatus(header.SRB_Status, status);
    return status;
}

std::uint8_t SptiLayer::inquireAdapter(aspi::SRB_HAInquiry& request) {
    std::lock_guard lock(mutex_);
    const DeviceMap& map = devices();
    // HA_Count is set before the index check, so a caller learns the count even with an invalid
    // SRB_HaId.
    request.HA_Count = static_cast<std::uint8_t>(map.adapters.size());
    if (request.SRB_HaId >= map.adapters.size()) return aspi::SS_INVALID_HA;
    const SptiAdapter& adapter = map.adapters[request.SRB_HaId];
    request.HA_SCSI_ID = AdapterOwnId;
    std::memset(request.HA_ManagerId, 0, sizeof(request.HA_ManagerId));
    std::memcpy(request.HA_ManagerId, ManagerId, sizeof(ManagerId) - 1);
    // One byte longer than HA_Identifier so snprintf's NUL never shortens the text; the memcpy
    // then takes only the field's size.
    char identifier[sizeof(request.HA_Identifier) + 1] = {};
    if (adapter.port < 256) {
        std::snprintf(identifier, sizeof(identifier), "SCSI port %u", adapter.port);
    } else {
        std::snprintf(identifier, sizeof(identifier), "CdRom device");
    }
    std::memcpy(request.HA_Identifier, identifier, sizeof(request.HA_Identifier));
    // HA_Unique: bytes 0..1 the buffer alignment mask, byte 3 the maximum target count,
    // bytes 4..7 the maximum transfer length.
    std::memset(request.HA_Unique, 0, sizeof(request.HA_Unique));
    // Masks above 16 bits are clamped to 0xFFFF and stored low byte first; for example, 0x1FF
    // gives bytes 0xFF, 0x01.
    const std::uint16_t mask = static_cast<std::uint16_t>(std::min<std::uint32_t>(adapter.alignmentMask, 0xFFFF));
    request.HA_Unique[0] = static_cast<std::uint8_t>(mask);
    request.HA_Unique[1] = static_cast<std::uint8_t>(mask >> 8);
    request.HA_Unique[3] = map.maxTargets;
    // Stored little-endian; for example, 0x10000 gives bytes 00 00 01 00.
    for (int i = 0; i < 4; ++i) {
        request.HA_Unique[4 + i] = static_cast<std::uint8_t>(adapter.maximumTransferLength >> (8 * i));
    }
    return aspi::SS_COMP;
}

std::uint8_t SptiLayer::getDeviceType(aspi::SRB_GDEVBlock& request) {
    std::lock_guard lock(mutex_);
    if (request.SRB_HaId >= devices().adapters.size()) return aspi::SS_INVALID_HA;
    if (findDevice(request.SRB_HaId, request.SRB_Target, request.SRB_Lun) == nullptr) {
        return aspi::SS_NO_DEVICE;
    }
    // Every device found is reported as a CD-ROM drive.
    request.SRB_DeviceType = aspi::DTYPE_CDROM;
    return aspi::SS_COMP;
}

std::uint8_t SptiLayer::getSetTimeout(aspi::SRB_GetSetTimeouts& request) {
    std::lock_guard lock(mutex_);
    if (request.SRB_HaId >= devices().adapters.size()) return aspi::SS_INVALID_HA;
    SptiDevice* device = findDevice(request.SRB_HaId, request.SRB_Target, request.SRB_Lun);
    if (device == nullptr) return aspi::SS_NO_DEVICE;
    const std::uint8_t direction = request.SRB_Flags & (aspi::SRB_DIR_IN | aspi::SRB_DIR_OUT);
    if (direction == aspi::SRB_DIR_OUT) {
        // A copy first: the packed field cannot be bound to a reference.
        const std::uint32_t halfSeconds = request.SRB_Timeout;
        device->timeoutHalfSeconds = halfSeconds;
        return aspi::SS_COMP;
    }
    if (direction == aspi::SRB_DIR_IN) {
        // Reports the stored half-second value, or the default converted to half seconds when none
        // was set.
        request.SRB_Timeout = device->timeoutHalfSeconds.value_or(DefaultTimeoutSeconds * 2);
        return aspi::SS_COMP;
    }
    // A record with neither direction flag, or both, is rejected.
    return aspi::SS_INVALID_SRB;
}

std::uint8_t SptiLayer::execute(aspi::SRB_ExecSCSICmd& request) {
    const auto finish = [&request](std::uint8_t status) {
        publishStatus(request.SRB_Status, status);
        return status;
    };
    PassThroughTarget target;
    {
        std::lock_guard lock(mutex_);
        if (request.SRB_HaId >= devices().adapters.size()) return finish(aspi::SS_INVALID_HA);
        SptiDevice* device = findDevice(request.SRB_HaId, request.SRB_Target, request.SRB_Lun);
        if (device == nullptr) return finish(aspi::SS_NO_DEVICE);
        // Malformed records are rejected before any handle is opened: an empty or oversized CDB,
        // or a nonzero length with no buffer.
        if (request.SRB_CDBLen == 0 || request.SRB_CDBLen > sizeof(request.CDBByte) ||
            (request.SRB_BufLen != 0 && request.SRB_BufPointer == nullptr)) {
            return finish(aspi::SS_INVALID_SRB);
        }
        std::uint32_t error = 0;
        // Without a read/write handle the record fails with SS_ERR and good adapter and target
        // status; the open error itself is not passed on.
        if (readWriteHandle(*device, error) == NoDevice) {
            request.SRB_HaStat = aspi::HASTAT_OK;
            request.SRB_TargStat = aspi::STATUS_GOOD;
            return finish(aspi::SS_ERR);
        }
        // The target is copied out so the worker needs neither the lock nor the device record; the
        // handle it uses stays open until the layer is destroyed.
        target.handle = device->handle;
        target.pathId = device->pathId;
        target.targetId = device->targetId;
        target.lun = device->lun;
        target.alignmentMask = device->alignmentMask;
        target.timeoutSeconds = device->timeoutHalfSeconds
                                    ? timeoutSeconds(*device->timeoutHalfSeconds)
                                    : DefaultTimeoutSeconds;
    }

    // Published before the worker starts, so the caller can never see SS_PENDING overwrite the
    // worker's final status.
    publishStatus(request.SRB_Status, aspi::SS_PENDING);
    DeviceIo& io = io_;
    // The record is captured by reference and must stay alive until its status leaves SS_PENDING;
    // the target is captured by value.
    const bool started = io_.startWorker([&io, target, &request] {
        publishStatus(request.SRB_Status, runPassThrough(io, target, request));
    });
    // If no worker starts, the record's SS_PENDING is replaced by SS_ERR, which is also returned.
    if (!started) return finish(aspi::SS_ERR);
    return aspi::SS_PENDING;
}

}  // namespace tindra::spti
