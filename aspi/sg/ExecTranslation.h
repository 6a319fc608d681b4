// An ASPI execute record turned into an SG_IO request, and the SG_IO result turned back into the
// record's status, adapter and target status, and sense area.
#pragma once

#include <scsi/sg.h>

#include <array>
#include <cstdint>

#include "layer/AspiRecords.h"

namespace tindra::sg {

// Room for the longest fixed-format sense a drive returns; the record takes what it asked for.
using SenseBuffer = std::array<std::uint8_t, 32>;

// SS_COMP when `record` can be sent as it stands, else the status that refuses it: a command block
// of 1 to 16 bytes, and for data a buffer and exactly one direction. Posting and event
// notification are not offered: callers poll SRB_Status.
std::uint8_t checkExecRecord(const aspi::SRB_ExecSCSICmd& record);

// The SG_IO request for a checked record; `sense` must outlive the request.
sg_io_hdr_t makeSgIoRequest(aspi::SRB_ExecSCSICmd& record, SenseBuffer& sense, std::uint32_t timeoutMs);

// Fills the record from the ended request (`ioctlError` 0, or the errno of a failed ioctl) and
// answers its final status. The sense area changes only when the drive reported CHECK CONDITION.
// A device that is gone (ENODEV or ENXIO from the node, or the host saying it cannot reach the
// target) ends with SRB_HaStat HASTAT_SEL_TO and no target status.
std::uint8_t completeExecRecord(aspi::SRB_ExecSCSICmd& record, const sg_io_hdr_t& request,
                                const SenseBuffer& sense, int ioctlError);

}  // namespace tindra::sg
