// State of the application shell: the exit status, the result log and whether the message loop
// has been told to end.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/System.h"

namespace tindra {

struct ShellState {
    // Only ever 0 or 5; the exit status is this value sign-extended.
    std::int8_t ErrorLevel = 0;
    std::unique_ptr<TextFile> LogFile;
    bool Terminated = false;
};

}  // namespace tindra
