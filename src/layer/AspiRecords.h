// ASPI for Win32 request records in their published layout, packed to one byte.
// The program and every ASPI layer of ours (emulated, SG_IO, SPTI) include this one header, so both
// sides of SendASPI32Command agree on the layout on every target. On a 32-bit target the offsets are
// the published ones; on a 64-bit build the pointer fields are wider and the layout follows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tindra::aspi {

// Request codes (SRB_Cmd).
inline constexpr std::uint8_t SC_HA_INQUIRY = 0x00;
inline constexpr std::uint8_t SC_GET_DEV_TYPE = 0x01;
inline constexpr std::uint8_t SC_EXEC_SCSI_CMD = 0x02;
inline constexpr std::uint8_t SC_ABORT_SRB = 0x03;
inline constexpr std::uint8_t SC_RESET_DEV = 0x04;
inline constexpr std::uint8_t SC_GETSET_TIMEOUTS = 0x08;

// Request status (SRB_Status, and the return value of SendASPI32Command).
inline constexpr std::uint8_t SS_PENDING = 0x00;
inline constexpr std::uint8_t SS_COMP = 0x01;
inline constexpr std::uint8_t SS_ABORTED = 0x02;
inline constexpr std::uint8_t SS_ABORT_FAIL = 0x03;
inline constexpr std::uint8_t SS_ERR = 0x04;
inline constexpr std::uint8_t SS_INVALID_CMD = 0x80;
inline constexpr std::uint8_t SS_INVALID_HA = 0x81;
inline constexpr std::uint8_t SS_NO_DEVICE = 0x82;
inline constexpr std::uint8_t SS_INVALID_SRB = 0xE0;
inline constexpr std::uint8_t SS_NO_ADAPTERS = 0xE8;

// Request flags (SRB_Flags). For SC_GETSET_TIMEOUTS, SRB_DIR_OUT means "set".
inline constexpr std::uint8_t SRB_POSTING = 0x01;
inline constexpr std::uint8_t SRB_ENABLE_RESIDUAL_COUNT = 0x04;
inline constexpr std::uint8_t SRB_DIR_IN = 0x08;
inline constexpr std::uint8_t SRB_DIR_OUT = 0x10;
inline constexpr std::uint8_t SRB_EVENT_NOTIFY = 0x40;

// Host adapter status (SRB_HaStat) and target status (SRB_TargStat).
inline constexpr std::uint8_t HASTAT_OK = 0x00;
inline constexpr std::uint8_t HASTAT_SEL_TO = 0x11;
inline constexpr std::uint8_t HASTAT_TIMEOUT = 0x09;
inline constexpr std::uint8_t STATUS_GOOD = 0x00;
inline constexpr std::uint8_t STATUS_CHKCOND = 0x02;

// Peripheral device types (SRB_DeviceType).
inline constexpr std::uint8_t DTYPE_DASD = 0x00;
inline constexpr std::uint8_t DTYPE_SEQD = 0x01;
inline constexpr std::uint8_t DTYPE_CDROM = 0x05;
inline constexpr std::uint8_t DTYPE_UNKNOWN = 0x1F;

// Sense bytes asked for; the sense area holds two more.
inline constexpr std::size_t SENSE_LEN = 14;

#pragma pack(push, 1)

// SC_HA_INQUIRY: host adapter inquiry. HA_Unique byte 3 is the adapter's maximum target count.
struct SRB_HAInquiry {
    std::uint8_t SRB_Cmd;
    std::uint8_t SRB_Status;
    std::uint8_t SRB_HaId;
    std::uint8_t SRB_Flags;
    std::uint32_t SRB_Hdr_Rsvd;
    std::uint8_t HA_Count;
    std::uint8_t HA_SCSI_ID;
    std::uint8_t HA_ManagerId[16];
    std::uint8_t HA_Identifier[16];
    std::uint8_t HA_Unique[16];
    std::uint16_t HA_Rsvd1;
};

// SC_GET_DEV_TYPE: the peripheral device type of one target.
struct SRB_GDEVBlock {
    std::uint8_t SRB_Cmd;
    std::uint8_t SRB_Status;
    std::uint8_t SRB_HaId;
    std::uint8_t SRB_Flags;
    std::uint32_t SRB_Hdr_Rsvd;
    std::uint8_t SRB_Target;
    std::uint8_t SRB_Lun;
    std::uint8_t SRB_DeviceType;
    std::uint8_t SRB_Rsvd1;
};

// SC_EXEC_SCSI_CMD: one SCSI request. Completed asynchronously through SRB_Status.
struct SRB_ExecSCSICmd {
    std::uint8_t SRB_Cmd;
    std::uint8_t SRB_Status;
    std::uint8_t SRB_HaId;
    std::uint8_t SRB_Flags;
    std::uint32_t SRB_Hdr_Rsvd;
    std::uint8_t SRB_Target;
    std::uint8_t SRB_Lun;
    std::uint16_t SRB_Rsvd1;
    std::uint32_t SRB_BufLen;
    std::uint8_t* SRB_BufPointer;
    std::uint8_t SRB_SenseLen;
    std::uint8_t SRB_CDBLen;
    std::uint8_t SRB_HaStat;
    std::uint8_t SRB_TargStat;
    void* SRB_PostProc;
    std::uint8_t SRB_Rsvd2[20];
    std::uint8_t CDBByte[16];
    std::uint8_t SenseArea[SENSE_LEN + 2];
};

// SC_GETSET_TIMEOUTS: the time-out of one target, in half-seconds.
struct SRB_GetSetTimeouts {
    std::uint8_t SRB_Cmd;
    std::uint8_t SRB_Status;
    std::uint8_t SRB_HaId;
    std::uint8_t SRB_Flags;
    std::uint32_t SRB_Hdr_Rsvd;
    std::uint8_t SRB_Target;
    std::uint8_t SRB_Lun;
    std::uint32_t SRB_Timeout;
};

#pragma pack(pop)

// Every record starts with the same four bytes; a layer reads SRB_Cmd there to tell them apart.
struct SRB_Header {
    std::uint8_t SRB_Cmd;
    std::uint8_t SRB_Status;
    std::uint8_t SRB_HaId;
    std::uint8_t SRB_Flags;
};

// Bytes of the execute record in front of its sense area.
inline constexpr std::size_t ExecHeadSize = offsetof(SRB_ExecSCSICmd, SenseArea);

static_assert(sizeof(SRB_GDEVBlock) == 12);
static_assert(sizeof(SRB_GetSetTimeouts) == 14);
static_assert(sizeof(SRB_HAInquiry) == 60);
static_assert(offsetof(SRB_HAInquiry, HA_Unique) + 3 == 45);
static_assert(offsetof(SRB_GDEVBlock, SRB_DeviceType) == 10);
static_assert(offsetof(SRB_ExecSCSICmd, CDBByte) + 16 == offsetof(SRB_ExecSCSICmd, SenseArea));
static_assert(sizeof(void*) != 4 || offsetof(SRB_ExecSCSICmd, SenseArea) == 64,
              "the sense area of the execute record lies at byte 64 on a 32-bit target");
static_assert(sizeof(void*) != 4 || sizeof(SRB_ExecSCSICmd) == 80);

}  // namespace tindra::aspi
