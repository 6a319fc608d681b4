/*
 * Decides from the system's power state whether a run may start writing. Only a battery reading
 * below LowBatteryPercent refuses, and powerAllowsUpdate turns that refusal into a failure stop
 * that puts the close box back.
 */
#include "update/PowerCheck.h"

#include <cmath>
#include <cstdio>

#include "Program.h"
#include "text/MessageBoxes.h"

namespace tindra {

std::optional<std::string> lowPowerRefusal(const PowerState& state) {
    if (state.source != PowerSource::Battery || !state.batteryPercent) return std::nullopt;
    const double percent = *state.batteryPercent;
    // A reading outside 0..100 (or not a number) is no reading at all.
    if (!(percent >= 0.0 && percent <= 100.0) || percent >= LowBatteryPercent) return std::nullopt;
    char text[320];
    std::snprintf(text, sizeof text,
                  "The computer runs on battery with %.0f %% left, less than the %.0f %% an update needs.\n"
                  "Connect the power supply and start the update again: a drive that loses power "
                  "while its firmware is written may never start again.\n"
                  "Nothing was written to the drive. (%s updates on battery all the same.)",
                  std::floor(percent), LowBatteryPercent, IgnorePowerOption);
    return std::string(text);
}

StepStop powerAllowsUpdate(Program& program) {
    // The option is looked at before the system is asked, so with it the power state is not read.
    if (program.update.rules.ignorePower) return std::nullopt;
    const auto refusal = lowPowerRefusal(program.system.powerState());
    if (!refusal) return std::nullopt;
    return failureStop(plainMessage(*refusal), CloseBox::PutBack);
}

}  // namespace tindra
