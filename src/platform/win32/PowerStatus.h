// The power state from GetSystemPowerStatus. Its fields use 255 for "unknown" (Wine reports the
// line status so), and flag 128 for a machine without a system battery.
#pragma once

#include <windows.h>

#include "platform/PowerState.h"

namespace tindra::win32 {

PowerState powerStateFrom(const SYSTEM_POWER_STATUS& status);

// Asks the system; unknown when the call fails.
PowerState readPowerStatus();

}  // namespace tindra::win32
