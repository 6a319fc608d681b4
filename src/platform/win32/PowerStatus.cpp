/*
 * Turns GetSystemPowerStatus's answer into a PowerState; a failed call, or any line status but 0
 * or 1, leaves the default state.
 */
#include "platform/win32/PowerStatus.h"

namespace tindra::win32 {

namespace {

constexpr BYTE LineOffline = 0;
constexpr BYTE LineOnline = 1;
constexpr BYTE NoSystemBattery = 128;
constexpr BYTE Unknown = 255;

}  // namespace

PowerState powerStateFrom(const SYSTEM_POWER_STATUS& status) {
    PowerState state;
    if (status.ACLineStatus == LineOnline) {
        state.source = PowerSource::Mains;
    } else if (status.ACLineStatus == LineOffline) {
        if (status.BatteryFlag != Unknown && (status.BatteryFlag & NoSystemBattery) != 0) return state;
        state.source = PowerSource::Battery;
        if (status.BatteryLifePercent <= 100) state.batteryPercent = status.BatteryLifePercent;
    }
    return state;
}

PowerState readPowerStatus() {
    SYSTEM_POWER_STATUS status{};
    if (!GetSystemPowerStatus(&status)) return {};
    return powerStateFrom(status);
}

}  // namespace tindra::win32
