// ASPI time-outs count half-seconds; a pass-through request takes whole seconds.
#pragma once

#include <cstdint>

namespace tindra::spti {

// The time-out of a target that no time-out record has set, in seconds.
inline constexpr std::uint32_t DefaultTimeoutSeconds = 60;

// Half-seconds to seconds, rounded up, at least 1 and at most the pass-through's limit.
std::uint32_t timeoutSeconds(std::uint32_t halfSeconds);

}  // namespace tindra::spti
