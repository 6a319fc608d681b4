#include "ExecTranslation.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tindra::sg {

using namespace tindra::aspi;

namespace {

// Linux host and driver status values of an ended SG_IO request (include/scsi/scsi_status.h,
// include/scsi/sg.h).
constexpr unsigned short DID_NO_CONNECT = 0x01;
constexpr unsigned short DID_TIME_OUT = 0x03;
constexpr unsigned short DID_BAD_TARGET = 0x04;
// The transport gave the device up (a USB enclosure pulled, a link gone for good).
constexpr unsigned short DID_TRANSPORT_FAILFAST = 0x0F;
constexpr unsigned short DRIVER_TIMEOUT = 0x06;
// The low three bits carry the driver's error; DRIVER_SENSE (08h) only says that sense came back.
constexpr unsigned short DRIVER_ERROR_MASK = 0x07;

std::uint8_t adapterStatusOf(const sg_io_hdr_t& request) {
    if (request.host_status == DID_TIME_OUT || (request.driver_status & DRIVER_ERROR_MASK) == DRIVER_TIMEOUT) {
        return HASTAT_TIMEOUT;
    }
    if (request.host_status == DID_NO_CONNECT || request.host_status == DID_BAD_TARGET ||
        request.host_status == DID_TRANSPORT_FAILFAST) {
        return HASTAT_SEL_TO;
    }
    return HASTAT_OK;
}

// The node answers these once its device has gone away: nobody is there to select, as a
// selection time-out says in ASPI terms.
bool deviceGone(int ioctlError) { return ioctlError == ENODEV || ioctlError == ENXIO; }

}  // namespace

std::uint8_t checkExecRecord(const SRB_ExecSCSICmd& record) {
    if (record.SRB_CDBLen == 0 || record.SRB_CDBLen > sizeof record.CDBByte) return SS_INVALID_SRB;
    if (record.SRB_Flags & (SRB_POSTING | SRB_EVENT_NOTIFY)) return SS_INVALID_SRB;
    if (record.SRB_BufLen > 0) {
        const bool in = record.SRB_Flags & SRB_DIR_IN;
        const bool out = record.SRB_Flags & SRB_DIR_OUT;
        if (in == out || record.SRB_BufPointer == nullptr) return SS_INVALID_SRB;
    }
    return SS_COMP;
}

sg_io_hdr_t makeSgIoRequest(SRB_ExecSCSICmd& record, SenseBuffer& sense, std::uint32_t timeoutMs) {
    sg_io_hdr_t request{};
    request.interface_id = 'S';
    request.cmdp = record.CDBByte;
    request.cmd_len = record.SRB_CDBLen;
    request.sbp = sense.data();
    request.mx_sb_len = static_cast<unsigned char>(sense.size());
    request.timeout = timeoutMs;
    if (record.SRB_BufLen == 0) {
        request.dxfer_direction = SG_DXFER_NONE;
    } else {
        request.dxfer_direction = (record.SRB_Flags & SRB_DIR_IN) ? SG_DXFER_FROM_DEV : SG_DXFER_TO_DEV;
        request.dxfer_len = record.SRB_BufLen;
        request.dxferp = record.SRB_BufPointer;
    }
    return request;
}

std::uint8_t completeExecRecord(SRB_ExecSCSICmd& record, const sg_io_hdr_t& request, const SenseBuffer& sense,
                                int ioctlError) {
    if (ioctlError != 0) {
        record.SRB_HaStat = deviceGone(ioctlError) ? HASTAT_SEL_TO : HASTAT_OK;
        record.SRB_TargStat = STATUS_GOOD;
        return SS_ERR;
    }
    record.SRB_HaStat = adapterStatusOf(request);
    record.SRB_TargStat = request.status;
    if (request.status == STATUS_CHKCOND && request.sb_len_wr > 0) {
        const std::size_t length = std::min<std::size_t>(
            {request.sb_len_wr, sense.size(), record.SRB_SenseLen, sizeof record.SenseArea});
        std::memcpy(record.SenseArea, sense.data(), length);
    }
    if (record.SRB_Flags & SRB_ENABLE_RESIDUAL_COUNT) {
        record.SRB_BufLen = static_cast<std::uint32_t>(std::max(request.resid, 0));
    }
    const bool good = record.SRB_HaStat == HASTAT_OK && request.host_status == 0 &&
                      (request.driver_status & DRIVER_ERROR_MASK) == 0 && request.status == STATUS_GOOD;
    return good ? SS_COMP : SS_ERR;
}

}  // namespace tindra::sg
