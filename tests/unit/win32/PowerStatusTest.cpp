// GetSystemPowerStatus's answer as the power check reads it.
#include <gtest/gtest.h>

#include "platform/win32/PowerStatus.h"

namespace tindra::win32 {
namespace {

// Only the three fields set here differ between cases; every other field of the status stays zero
// from the value initialization.
SYSTEM_POWER_STATUS status(BYTE line, BYTE flag, BYTE percent) {
    SYSTEM_POWER_STATUS s{};
    s.ACLineStatus = line;
    s.BatteryFlag = flag;
    s.BatteryLifePercent = percent;
    return s;
}

// Each row pairs raw bytes with the expected answer: a line byte of 0 means Battery unless the
// flag is 128, which gives Unknown, and a percent of 255 gives no percent even on battery.
TEST(PowerStatusTest, LineAndBatteryFieldsGiveTheState) {
    struct Case {
        const char* what;
        SYSTEM_POWER_STATUS status;
        PowerSource source;
        std::optional<double> percent;
    };
    const Case cases[] = {
        {"mains", status(1, 8, 60), PowerSource::Mains, std::nullopt},
        {"battery, low", status(0, 4, 7), PowerSource::Battery, 7.0},
        {"battery, charge unknown", status(0, 255, 255), PowerSource::Battery, std::nullopt},
        {"no system battery", status(0, 128, 255), PowerSource::Unknown, std::nullopt},
        {"line unknown (Wine)", status(255, 255, 255), PowerSource::Unknown, std::nullopt},
    };
    // Each expectation carries the row's description, so a failure names the case that broke.
    for (const Case& c : cases) {
        const PowerState state = powerStateFrom(c.status);
        EXPECT_EQ(state.source, c.source) << c.what;
        EXPECT_EQ(state.batteryPercent, c.percent) << c.what;
    }
}

}  // namespace
}  // namespace tindra::win32
