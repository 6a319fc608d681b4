// What the machine runs on, as far as the system can tell.
#pragma once

#include <optional>

namespace tindra {

enum class PowerSource { Unknown, Mains, Battery };

struct PowerState {
    PowerSource source = PowerSource::Unknown;
    // The battery's charge in percent (0 to 100) when on battery and the system reports it.
    std::optional<double> batteryPercent;
};

}  // namespace tindra
