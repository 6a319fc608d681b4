// The published byte offsets of the execute record on a 32-bit target, field by field: a layer
// built elsewhere against the published layout reads them there. Checked when this file compiles
// on the 32-bit Windows build; on a 64-bit build the pointer fields are wider and only the
// pointer-free records are held to the published offsets.
#include <cstddef>

#include "layer/AspiRecords.h"

namespace tindra::aspi {

namespace {

constexpr bool Target32 = sizeof(void*) == 4;

static_assert(!Target32 || offsetof(SRB_ExecSCSICmd, SRB_Target) == 8);
static_assert(!Target32 || offsetof(SRB_ExecSCSICmd, SRB_BufLen) == 12);
static_assert(!Target32 || offsetof(SRB_ExecSCSICmd, SRB_BufPointer) == 16);
static_assert(!Target32 || offsetof(SRB_ExecSCSICmd, SRB_SenseLen) == 20);
static_assert(!Target32 || offsetof(SRB_ExecSCSICmd, SRB_CDBLen) == 21);
static_assert(!Target32 || offsetof(SRB_ExecSCSICmd, SRB_PostProc) == 24);
static_assert(!Target32 || offsetof(SRB_ExecSCSICmd, CDBByte) == 48);
static_assert(!Target32 || offsetof(SRB_ExecSCSICmd, SenseArea) == 64);

static_assert(offsetof(SRB_HAInquiry, HA_Unique) + 3 == 45);
static_assert(offsetof(SRB_GDEVBlock, SRB_Target) == 8);
static_assert(offsetof(SRB_GDEVBlock, SRB_DeviceType) == 10);
static_assert(offsetof(SRB_GetSetTimeouts, SRB_Timeout) == 10);
static_assert(sizeof(SRB_GetSetTimeouts) == 14);

}  // namespace

}  // namespace tindra::aspi
