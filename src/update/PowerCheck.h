// The look at the power supply before a run writes anything: a drive that loses power in the middle
// of its upload or commit may never start again, and a laptop's battery can run dry during a run
// that takes minutes. The hold on sleep and shutdown does not help there.
#pragma once

#include <optional>
#include <string>

#include "platform/PowerState.h"
#include "update/RunStop.h"

namespace tindra {

struct Program;

// Below this charge, on battery, the run is refused. Higher than the usual 10 %: a run of several
// drives takes minutes with the drive motors and the flash drawing power, and batteries past their
// best report a charge they do not hold.
inline constexpr double LowBatteryPercent = 25.0;

// The command-line option that runs the update whatever the battery holds.
inline constexpr char IgnorePowerOption[] = "--ignore-power";

// The refusal text for `state`, or nothing when the run may go on: mains power, no battery, an
// unknown state or charge, or a charge at or above LowBatteryPercent.
std::optional<std::string> lowPowerRefusal(const PowerState& state);

// Asks the system once, unless `--ignore-power` was given. A stop with the refusal (exit status 1)
// when the run must not go on.
StepStop powerAllowsUpdate(Program& program);

}  // namespace tindra
