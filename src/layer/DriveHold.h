// The optional entry point of this program's own drive layers that keeps a drive to the program
// while its firmware is replaced: mounts, other exclusive openers and the system's media polling
// are kept off it. Layers of others lack the entry point; the program then goes on as before.
#pragma once

#include <cstddef>
#include <cstdint>

#include "layer/Aspi.h"

#ifdef _WIN32
#define TINDRA_HOLD_CALL __cdecl
#else
#define TINDRA_HOLD_CALL
#endif

namespace tindra::aspi {

// Exported undecorated, beside GetASPI32SupportInfo and SendASPI32Command.
inline constexpr char HoldDriveExportName[] = "TindraHoldDrive";

// Takes (`hold` 1) or gives back (`hold` 0) the drive at adapter, target and LUN. `text` receives
// one NUL-terminated line, cut to `textSize`: the reason of a refusal, or notes on what the hold
// could not do on this system (empty when it did all of it). Giving back is never refused; a drive
// taken twice is given back once.
using HoldDriveFunction = std::uint32_t(TINDRA_HOLD_CALL*)(std::uint8_t adapter, std::uint8_t target,
                                                           std::uint8_t lun, std::uint32_t hold, char* text,
                                                           std::uint32_t textSize);

inline constexpr std::uint32_t HoldGranted = 0;   // held (or given back); `text` holds the notes
inline constexpr std::uint32_t HoldRefused = 1;   // another user keeps the drive; `text` says who
inline constexpr std::uint32_t HoldNoDrive = 2;   // the layer knows no drive at that address

// Room the program gives the text; a layer cuts longer text to fit.
inline constexpr std::uint32_t HoldTextSize = 512;

// A layer's side: `text` into the caller's buffer, cut to fit, always NUL-terminated.
inline void copyHoldText(const std::string& text, char* out, std::uint32_t size) {
    if (out == nullptr || size == 0) return;
    std::size_t length = 0;
    for (; length < text.size() && length + 1 < size; ++length) out[length] = text[length];
    out[length] = 0;
}

// Calls a layer's entry point; the text is read only up to its first NUL within the buffer, so a
// layer that leaves the buffer unterminated cannot make the program read past it.
inline DriveHoldAnswer callHoldDrive(HoldDriveFunction entry, std::uint8_t adapter, std::uint8_t target,
                                     std::uint8_t lun, bool hold) {
    char text[HoldTextSize] = {};
    DriveHoldAnswer answer;
    answer.code = entry(adapter, target, lun, hold ? 1 : 0, text, HoldTextSize);
    std::size_t length = 0;
    while (length < HoldTextSize && text[length] != 0) ++length;
    answer.text.assign(text, length);
    return answer;
}

}  // namespace tindra::aspi
