// State of the application shell: the exit status, the result log and whether the message loop
// has been told to end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/System.h"
#include "shell/CommandLine.h"
#include "update/RunStop.h"

namespace tindra {

struct ShellState {
    // The exit status: 0 for a normal end and for refusals (the drive's identity, the user's answer,
    // no device); 1 when a stop showed an error and the drive was not updated; 5 when the drive's
    // firmware is in doubt. Only ever 0, 1 or 5, and never lowered; the exit status is this value
    // sign-extended.
    std::int8_t ErrorLevel = 0;
    std::unique_ptr<TextFile> LogFile;
    bool Terminated = false;
    CommandLine options;
    // Every message text shown, in order (the unattended front-ends report them).
    std::vector<std::string> ShownMessages;
};

}  // namespace tindra
