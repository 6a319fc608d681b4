// The power state from UPower over the system bus: its OnBattery property, and on battery the
// charge of its display device (the combined battery the desktop shows). Where UPower is not
// there or does not answer in time, the state is unknown.
#pragma once

#include "platform/PowerState.h"

namespace tindra::posix {

PowerState readUpowerState();

}  // namespace tindra::posix
