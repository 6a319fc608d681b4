// GetTickCount's 32-bit millisecond count widened to 64 bits, for Windows before Vista, which has
// no GetTickCount64: the counter's wrap every 49.7 days is carried into the upper half.
#pragma once

#include <cstdint>

namespace tindra::win32 {

// A reading this far behind the last one came from a thread that read the counter a moment
// before another one stored its later reading; it is no wrap.
inline constexpr std::uint32_t RacingReadWindowMs = 60 * 1000;

// The 64-bit count that continues `last` when the 32-bit counter now reads `now`: the counter has
// moved on by `now` minus the low half of `last`, modulo 2^32, so a wrap is carried into the upper
// half. Holds while the clock is read at least once every 49.7 days (every wait of the program
// reads it far more often); a reading just behind `last` gives `last`, so the clock never goes back.
constexpr std::uint64_t widenTickCount(std::uint64_t last, std::uint32_t now) {
    const std::uint32_t forward = now - static_cast<std::uint32_t>(last);
    const std::uint32_t backward = static_cast<std::uint32_t>(last) - now;
    if (backward != 0 && backward <= RacingReadWindowMs) return last;
    return last + forward;
}

}  // namespace tindra::win32
