// Request records as the program fills them, for the SPTI layer tests.
#pragma once

#include <atomic>
#include <cstring>
#include <initializer_list>

#include "ExecRecord.h"
#include "layer/AspiRecords.h"

namespace tindra::spti::test {

using ::tindra::test::execRecord;

// Builds the record on a zeroed struct. In these tests SRB_DIR_OUT sets the time-out and
// SRB_DIR_IN reads it back, and the time-out is counted in half-seconds.
inline aspi::SRB_GetSetTimeouts timeoutRecord(std::uint8_t haId, std::uint8_t target,
                                              std::uint8_t flags, std::uint32_t halfSeconds) {
    aspi::SRB_GetSetTimeouts record{};
    record.SRB_Cmd = aspi::SC_GETSET_TIMEOUTS;
    record.SRB_HaId = haId;
    record.SRB_Target = target;
    record.SRB_Flags = flags;
    record.SRB_Timeout = halfSeconds;
    return record;
}

inline std::uint8_t statusOf(aspi::SRB_ExecSCSICmd& record) {
    // std::atomic_ref lets the status byte be read while another thread may store it. Acquire
    // ordering pairs with a release store of that status.
    return std::atomic_ref<std::uint8_t>(record.SRB_Status).load(std::memory_order_acquire);
}

}  // namespace tindra::spti::test
