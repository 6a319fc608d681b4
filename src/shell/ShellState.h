// State of the application shell: the exit status, the result log and whether the message loop
// has been told to end.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/System.h"

namespace tindra {

// The exit status: 0 for a normal end and for refusals (the drive's identity, the user's answer,
// no device); 1 when a stop showed an error and the drive was not updated; 5 when committing or
// saving the uploaded image failed, so the drive's firmware is in doubt.
inline constexpr std::int8_t ErrorLevelFailed = 1;
inline constexpr std::int8_t ErrorLevelCommitFailed = 5;

struct ShellState {
    // Only ever 0, 1 or 5, and never lowered; the exit status is this value sign-extended.
    std::int8_t ErrorLevel = 0;
    std::unique_ptr<TextFile> LogFile;
    bool Terminated = false;
    // --ignore-power: the run goes on whatever the battery holds.
    bool IgnorePower = false;
};

}  // namespace tindra
