// The requests the check mode may send: none of them changes a drive.
#pragma once

#include <string>

#include "layer/AspiRecords.h"

namespace tindra {

// INQUIRY, TEST UNIT READY, the vendor information read, the page read and the probe without data;
// each one reading or moving no data at all, never writing.
bool isReadOnlyRequest(const aspi::SRB_ExecSCSICmd& request);

// "F3 0F 01 00 ..." : the request's command block as the program fault names it.
std::string commandBlockText(const aspi::SRB_ExecSCSICmd& request);

}  // namespace tindra
