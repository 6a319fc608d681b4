/*
 * Converts ASPI time-outs in half-seconds into the whole seconds a pass-through request takes.
 */
#include "Timeout.h"

#include <algorithm>

#include "NtStorage.h"

namespace tindra::spti {

std::uint32_t timeoutSeconds(std::uint32_t halfSeconds) {
    // Rounds up, e.g. 5 half-seconds give 2 + 1 = 3.
    const std::uint32_t seconds = halfSeconds / 2 + (halfSeconds & 1);
    return std::clamp<std::uint32_t>(seconds, 1, nt::MaxTimeOutValue);
}

}  // namespace tindra::spti
