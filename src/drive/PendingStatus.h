// Reading the status byte of a request that the ASPI layer completes from its own context.
#pragma once

#include <atomic>
#include <cstdint>

#include "layer/AspiRecords.h"
#include "platform/System.h"

namespace tindra {

// Reads SRB_Status afresh: the layer writes it while the program polls, so no cached copy will do.
inline std::uint8_t readRequestStatus(aspi::SRB_ExecSCSICmd& request) {
    return std::atomic_ref<std::uint8_t>(request.SRB_Status).load(std::memory_order_acquire);
}

// Polls SRB_Status until the layer has completed the request; returns the final status. No sleep
// and no message handling between reads: spinWait does nothing on a real system and lets time pass
// on a virtual one. The ASPI time-out of the target is what ends a request the drive never answers.
inline std::uint8_t waitWhilePending(System& system, aspi::SRB_ExecSCSICmd& request) {
    std::uint8_t status = readRequestStatus(request);
    while (status == aspi::SS_PENDING) {
        system.spinWait();
        status = readRequestStatus(request);
    }
    return status;
}

}  // namespace tindra
