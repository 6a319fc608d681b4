// The ASPI for Win32 contract over SCSI pass-through: what GetASPI32SupportInfo and
// SendASPI32Command answer, for the four record kinds the program sends. The exported functions of
// wnaspi32.dll forward to one object of this class.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "DeviceIo.h"
#include "DeviceMap.h"
#include "layer/AspiRecords.h"

namespace tindra::spti {

class SptiLayer {
public:
    explicit SptiLayer(DeviceIo& io);
    ~SptiLayer();
    SptiLayer(const SptiLayer&) = delete;
    SptiLayer& operator=(const SptiLayer&) = delete;

    // Bits 0..7 the adapter count, bits 8..15 SS_COMP, or SS_NO_ADAPTERS with a count of 0.
    std::uint32_t getSupportInfo();

    // SC_HA_INQUIRY, SC_GET_DEV_TYPE and SC_GETSET_TIMEOUTS complete before the call returns.
    // SC_EXEC_SCSI_CMD answers SS_PENDING and completes on a worker thread by changing SRB_Status;
    // a request that cannot be sent completes at once with an error status.
    std::uint32_t sendCommand(void* request);

    // Takes (`hold` nonzero) or gives back the drive at adapter, target and LUN for the program:
    // the driver's exclusive lock on the read/write handle that carries the program's requests.
    // Answers HoldGranted, HoldRefused or HoldNoDrive; `text` (cut to `textSize`, NUL included)
    // gets the reason of a refusal or what the hold could not do, empty when it did all of it.
    std::uint32_t holdDrive(std::uint8_t haId, std::uint8_t target, std::uint8_t lun, std::uint32_t hold,
                            char* text, std::uint32_t textSize);

private:
    DeviceMap& devices();  // discovery runs on the first call of any entry point
    SptiDevice* findDevice(std::uint8_t haId, std::uint8_t target, std::uint8_t lun);
    std::uint8_t inquireAdapter(aspi::SRB_HAInquiry& request);
    std::uint8_t getDeviceType(aspi::SRB_GDEVBlock& request);
    std::uint8_t getSetTimeout(aspi::SRB_GetSetTimeouts& request);
    std::uint8_t execute(aspi::SRB_ExecSCSICmd& request);
    // The device's read/write handle, opened again when access was refused before; NoDevice with
    // the Win32 error in `error` when it still is.
    DeviceHandle readWriteHandle(SptiDevice& device, std::uint32_t& error);
    std::uint32_t takeHold(SptiDevice& device, std::string& text);
    std::string giveBack(SptiDevice& device);

    DeviceIo& io_;
    std::mutex mutex_;
    std::optional<DeviceMap> map_;
};

// Writes a status byte with release order, after every other field of the record.
void publishStatus(std::uint8_t& status, std::uint8_t value);

}  // namespace tindra::spti
