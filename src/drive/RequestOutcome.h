// What an ended request says about the drive beyond its status byte.
#pragma once

#include "layer/AspiRecords.h"

namespace tindra {

// True when the request ended with no answer from any device at its address: the layer or the
// adapter found nobody there (a drive unplugged, its node gone). Such an ending carries no SCSI
// status, so the sense bytes beside it are an earlier request's. A time-out is not among these:
// a drive busy reloading may let a command run out and still be there.
inline bool endedWithoutDevice(const aspi::SRB_ExecSCSICmd& request) {
    return request.SRB_Status == aspi::SS_NO_DEVICE || request.SRB_Status == aspi::SS_INVALID_HA ||
           request.SRB_HaStat == aspi::HASTAT_SEL_TO;
}

}  // namespace tindra
