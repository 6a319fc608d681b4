// The look at the power supply after the Update click: on battery below the threshold the run stops
// with its message before anything reaches the drive's flash or page, exit status 1; anything the
// system cannot tell lets the run go on, and --ignore-power overrides the refusal.
#include "ScenarioFixture.h"
#include "update/PowerCheck.h"

namespace tindra::scenarios {
namespace {

struct PowerCase {
    const char* name;
    PowerState power;
    bool ignorePower;
    bool refused;
};

class PowerCheck : public Scenario, public ::testing::WithParamInterface<PowerCase> {};

TEST_P(PowerCheck, RefusedOnlyOnALowBatteryWithoutTheOverride) {
    const PowerCase& c = GetParam();
    useFamily("A");
    addDrive(0);
    system.power = c.power;
    if (c.ignorePower) arguments.push_back("--ignore-power");
    ui.answer(MessageAnswer::Yes);  // administrator
    ui.answer(MessageAnswer::No);   // restart

    EXPECT_EQ(run(), c.refused ? 1 : 0);
    EXPECT_EQ(system.callsStartingWith("power state").size(), c.ignorePower ? 0u : 1u);
    if (c.refused) {
        const std::string& text = ui.messages.back().text;
        EXPECT_EQ(text, *lowPowerRefusal(c.power));
        EXPECT_NE(text.find("battery with 12 % left, less than the 25 %"), std::string::npos) << text;
        EXPECT_NE(text.find("--ignore-power"), std::string::npos) << text;
        EXPECT_TRUE(form().borderIcons.systemMenu) << "close box back";
        EXPECT_EQ(commands(0), scanCommands()) << "nothing sent after the click";
        EXPECT_TRUE(system.callsStartingWith("hold shutdown").empty());
    } else {
        EXPECT_EQ(ui.messages.back().text, MessageUpdateSuccessful);
        EXPECT_EQ(driveState(0).commits, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    States, PowerCheck,
    ::testing::Values(PowerCase{"Mains", {PowerSource::Mains, std::nullopt}, false, false},
                      PowerCase{"Unknown", {PowerSource::Unknown, std::nullopt}, false, false},
                      PowerCase{"BatteryChargeUnknown", {PowerSource::Battery, std::nullopt}, false, false},
                      PowerCase{"BatteryAtTheThreshold", {PowerSource::Battery, 25.0}, false, false},
                      PowerCase{"BatteryLow", {PowerSource::Battery, 12.4}, false, true},
                      PowerCase{"BatteryLowIgnored", {PowerSource::Battery, 12.4}, true, false},
                      PowerCase{"BatteryReadingOutOfRange", {PowerSource::Battery, 250.0}, false, false}),
    CaseName());

}  // namespace
}  // namespace tindra::scenarios
