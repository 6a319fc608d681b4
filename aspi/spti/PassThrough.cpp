/*
 * Runs one ASPI execute record as a SCSI pass-through request through DeviceIo and copies the
 * results back into the record. runPassThrough chooses the data buffer: the caller's own, or an
 * AlignedBlock copy when the caller's breaks the adapter's alignment. It then tries sendDirect,
 * and falls back to sendBuffered unless the direct call failed with a time-out or access denied.
 * Both paths build their header with fillHeader and gather status, transfer length and sense
 * through readOutcome. runPassThrough turns that Outcome into SRB_HaStat, SRB_TargStat, SenseArea
 * and the returned ASPI status.
 */
#include "PassThrough.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "NtStorage.h"

namespace tindra::spti {

namespace {

// Sense bytes asked of the driver; the record takes as many as it has room for.
constexpr std::uint8_t SenseBytesRequested = 32;

// A heap block whose usable part starts at an address with the bits of `mask` clear.
class AlignedBlock {
public:
    // Over-allocates by mask + 1 bytes and moves the start forward to the next address with the
    // mask bits clear. For example, mask 7 and address 0x1003 give an offset of (8 - 3) & 7 = 5,
    // so data starts at 0x1008, while an already aligned address gets offset 0. The mask must have
    // the form 2^n - 1. A second call frees the earlier block.
    bool allocate(std::size_t size, std::uint32_t mask) {
        storage_.reset(new (std::nothrow) std::byte[size + mask + 1]);
        if (!storage_) return false;
        const auto address = reinterpret_cast<std::uintptr_t>(storage_.get());
        data_ = storage_.get() + ((mask + 1 - (address & mask)) & mask);
        return true;
    }
    std::byte* data() const { return data_; }

private:
    std::unique_ptr<std::byte[]> storage_;
    std::byte* data_ = nullptr;
};

// Header and sense buffer sit in one struct, so the sense offset can be given from the start of
// the header.
struct DirectRequest {
    nt::SCSI_PASS_THROUGH_DIRECT header;
    std::uint8_t sense[SenseBytesRequested];
};

// sense points into the packet or block that produced it, so it is valid only while that storage
// lives; runPassThrough keeps both alive until it returns.
struct Outcome {
    bool sent = false;           // DeviceIoControl succeeded
    std::uint32_t error = 0;
    std::uint8_t scsiStatus = 0;
    std::uint32_t transferred = 0;
    const std::uint8_t* sense = nullptr;
    std::uint8_t senseLength = 0;
};

// A zero-length transfer is always unspecified. With data, exactly one of the in/out flags picks
// the direction, and both flags or neither also give unspecified.
std::uint8_t dataDirection(const aspi::SRB_ExecSCSICmd& request) {
    if (request.SRB_BufLen == 0) return nt::ScsiIoctlDataUnspecified;
    const std::uint8_t direction = request.SRB_Flags & (aspi::SRB_DIR_IN | aspi::SRB_DIR_OUT);
    if (direction == aspi::SRB_DIR_IN) return nt::ScsiIoctlDataIn;
    if (direction == aspi::SRB_DIR_OUT) return nt::ScsiIoctlDataOut;
    return nt::ScsiIoctlDataUnspecified;
}

template <typename Header>
void fillHeader(Header& header, const PassThroughTarget& target,
                const aspi::SRB_ExecSCSICmd& request, std::uint32_t senseOffset) {
    header.Length = sizeof(Header);
    header.PathId = target.pathId;
    header.TargetId = target.targetId;
    header.Lun = target.lun;
    // Capped at the size of the Cdb field so the memcpy below cannot overflow it.
    header.CdbLength = std::min<std::uint8_t>(request.SRB_CDBLen, sizeof(header.Cdb));
    header.SenseInfoLength = SenseBytesRequested;
    header.DataIn = dataDirection(request);
    header.DataTransferLength = request.SRB_BufLen;
    header.TimeOutValue = target.timeoutSeconds;
    header.SenseInfoOffset = senseOffset;
    std::memcpy(header.Cdb, request.CDBByte, header.CdbLength);
}

template <typename Header>
void readOutcome(const Header& header, const std::uint8_t* sense, Outcome& outcome) {
    outcome.scsiStatus = header.ScsiStatus;
    // After the call this field holds the bytes the driver actually moved, and runPassThrough uses
    // it to limit the copy back.
    outcome.transferred = header.DataTransferLength;
    outcome.sense = sense;
    // Capped at the amount requested, since the sense buffer holds only SenseBytesRequested bytes.
    outcome.senseLength = std::min(header.SenseInfoLength, SenseBytesRequested);
}

// runPassThrough does not retry either time-out code buffered, and it reports both as a command
// time-out.
bool isTimeout(std::uint32_t error) {
    return error == nt::ErrorSemTimeout || error == nt::ErrorTimeout;
}

// The direct call: the driver transfers straight from and to `data`.
Outcome sendDirect(DeviceIo& io, const PassThroughTarget& target,
                   const aspi::SRB_ExecSCSICmd& request, std::uint8_t* data,
                   DirectRequest& packet) {
    packet = DirectRequest{};
    fillHeader(packet.header, target, request, offsetof(DirectRequest, sense));
    // A zero-length transfer passes no buffer; otherwise the driver gets the buffer runPassThrough
    // chose, which is aligned when a bounce was needed.
    packet.header.DataBuffer = request.SRB_BufLen == 0 ? nullptr : data;
    Outcome outcome;
    std::uint32_t returned = 0;
    // The packet is both the input and the output buffer, so the driver writes status and sense
    // back into it.
    outcome.sent = io.control(target.handle, nt::IoctlScsiPassThroughDirect, &packet,
                              sizeof(packet), &packet, sizeof(packet), returned, outcome.error);
    if (outcome.sent) readOutcome(packet.header, packet.sense, outcome);
    return outcome;
}

// The buffered call: header, sense and data travel in one block that the system copies.
Outcome sendBuffered(DeviceIo& io, const PassThroughTarget& target,
                     const aspi::SRB_ExecSCSICmd& request, AlignedBlock& block,
                     std::uint8_t*& data) {
    constexpr std::size_t senseOffset = sizeof(nt::SCSI_PASS_THROUGH);
    // Rounds the data start up to a multiple of 8 after header and sense; on a 32-bit build, 44 +
    // 32 + 7 = 83, which is masked to 80.
    constexpr std::size_t dataOffset = (senseOffset + SenseBytesRequested + 7) & ~std::size_t{7};
    Outcome outcome;
    const std::uint32_t length = request.SRB_BufLen;
    // A length whose total would overflow the 32-bit size passed to the driver, or a failed
    // allocation, is reported as invalid parameter without calling the driver.
    if (length > 0xFFFFFFFFu - dataOffset || !block.allocate(dataOffset + length, 7)) {
        outcome.error = nt::ErrorInvalidParameter;
        return outcome;
    }
    // Only header and sense are zeroed; the data area is filled only for outbound data.
    std::memset(block.data(), 0, dataOffset);
    auto* header = new (block.data()) nt::SCSI_PASS_THROUGH{};
    fillHeader(*header, target, request, senseOffset);
    header->DataBufferOffset = dataOffset;
    auto* base = reinterpret_cast<std::uint8_t*>(block.data());
    // Hands the block's data area back through the reference so runPassThrough copies inbound data
    // from it; block must therefore outlive that copy.
    data = base + dataOffset;
    if (length != 0 && dataDirection(request) == nt::ScsiIoctlDataOut) {
        std::memcpy(data, request.SRB_BufPointer, length);
    }
    const auto total = static_cast<std::uint32_t>(dataOffset + length);
    std::uint32_t returned = 0;
    outcome.sent = io.control(target.handle, nt::IoctlScsiPassThrough, base, total, base, total,
                              returned, outcome.error);
    if (outcome.sent) readOutcome(*header, base + senseOffset, outcome);
    return outcome;
}

}  // namespace

// A usable mask has the form 2^n - 1 and is at most 4095. For example, 3 stays 3, 0 stays 0 (no
// alignment), 6 becomes 4095 and 8191 becomes 4095.
std::uint32_t usableAlignmentMask(std::uint32_t mask) {
    const bool lowBitsOnly = (mask & (mask + 1)) == 0;
    return lowBitsOnly && mask <= PageAlignmentMask ? mask : PageAlignmentMask;
}

std::uint8_t runPassThrough(DeviceIo& io, const PassThroughTarget& target,
                            aspi::SRB_ExecSCSICmd& request) {
    request.SRB_HaStat = aspi::HASTAT_OK;
    request.SRB_TargStat = aspi::STATUS_GOOD;
    const std::uint32_t length = request.SRB_BufLen;
    const bool dataIn = dataDirection(request) == nt::ScsiIoctlDataIn;

    // The caller's buffer goes to the driver as it is when it meets the adapter's alignment;
    // otherwise the data passes through an aligned copy.
    std::uint8_t* data = request.SRB_BufPointer;
    AlignedBlock bounce;
    const std::uint32_t mask = usableAlignmentMask(target.alignmentMask);
    // Zero-length transfers never bounce, and with mask 0 no address bounces.
    if (length != 0 && (reinterpret_cast<std::uintptr_t>(data) & mask) != 0) {
        if (!bounce.allocate(length, mask)) return aspi::SS_ERR;
        data = reinterpret_cast<std::uint8_t*>(bounce.data());
        // Outbound and unspecified data are copied in before the call; inbound data is copied back
        // after it.
        if (!dataIn) std::memcpy(data, request.SRB_BufPointer, length);
    }

    DirectRequest packet;
    Outcome outcome = sendDirect(io, target, request, data, packet);
    AlignedBlock buffered;
    // Time-outs and access denied are not retried. Any other direct failure gets one buffered
    // attempt, which takes outbound data from the record's own buffer.
    if (!outcome.sent && !isTimeout(outcome.error) && outcome.error != nt::ErrorAccessDenied) {
        outcome = sendBuffered(io, target, request, buffered, data);
    }
    if (!outcome.sent) {
        // Only a time-out sets a host adapter status; every other failure keeps HASTAT_OK and
        // reports only SS_ERR.
        if (isTimeout(outcome.error)) request.SRB_HaStat = HASTAT_COMMAND_TIMEOUT;
        return aspi::SS_ERR;
    }

    // Copies back only when the data went through an aligned or buffered block, and never more
    // than both the bytes transferred and the record's length.
    if (dataIn && data != request.SRB_BufPointer) {
        std::memcpy(request.SRB_BufPointer, data, std::min(outcome.transferred, length));
    }
    request.SRB_TargStat = outcome.scsiStatus;
    if (outcome.scsiStatus == aspi::STATUS_GOOD) return aspi::SS_COMP;
    if (outcome.scsiStatus == aspi::STATUS_CHKCOND && outcome.senseLength != 0) {
        // Limited by both SRB_SenseLen and the size of SenseArea, and then by the sense bytes the
        // driver returned.
        const std::size_t room = std::min<std::size_t>(request.SRB_SenseLen, sizeof(request.SenseArea));
        std::memcpy(request.SenseArea, outcome.sense, std::min<std::size_t>(room, outcome.senseLength));
    }
    return aspi::SS_ERR;
}

}  // namespace tindra::spti
