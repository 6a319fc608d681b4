// Family C compares the drive's variant digit with the image before each region. The digit is the
// drive's own, read in the run: the scan's value belongs to whichever drive it examined last.
#include "ScenarioFixture.h"

namespace tindra::scenarios {
namespace {

struct VariantCase {
    const char* name;
    const char* family;
    const char* stop;  // the message that refuses the drive of the other variant
};

class VariantDigit : public Scenario, public ::testing::WithParamInterface<VariantCase> {};

// Drive 0 is of another variant; drive 1, examined last in the scan, fits. The run takes drive 1
// first and updates it, then refuses drive 0 before any block reaches it.
TEST_P(VariantDigit, EachDriveIsCheckedWithItsOwnDigit) {
    const VariantCase& c = GetParam();
    useFamily(c.family);
    if (std::string(c.stop) == MessageError979) set.profile.commitFlags = 0;  // the main region alone
    addDrive(0).variantDigit = '4';
    addDrive(1);
    ui.answer(MessageAnswer::Yes);

    EXPECT_EQ(run(), 1);
    EXPECT_EQ(messageTexts(), (Strings{MessageAdministrator, c.stop}));
    EXPECT_GT(driveState(1).blocksWritten, 0u) << "the fitting drive was updated first";
    EXPECT_EQ(driveState(0).blocksWritten, 0u);
    EXPECT_EQ(driveState(0).commits, 0u);
    EXPECT_TRUE(flashHolds(0, set.image, {})) << "the drive of the other variant keeps its flash";
    EXPECT_EQ(commands(0).back(), cdb::readVendorInfo());
    EXPECT_TRUE(nothingSentAfterUnload());
}

INSTANTIATE_TEST_SUITE_P(Regions, VariantDigit,
                         ::testing::Values(VariantCase{"UpperRegion", "C", MessageError978},
                                           VariantCase{"MainRegion", "C", MessageError979},
                                           VariantCase{"UpperRegionOnly", "C-upper", MessageError978}),
                         CaseName());

// A drive that does not give its vendor information page in the run cannot show its variant: the
// run stops before the region, whatever digit an earlier read left behind.
TEST_F(Scenario, ADriveThatDoesNotGiveItsVariantIsRefused) {
    useFamily("C");
    auto& drive = addDrive(0);
    drive.faults.push_back(commandFails({0xF3, 0x0E, 0x02}, 2));  // the scan's read succeeds, the run's fails
    ui.answer(MessageAnswer::Yes);

    EXPECT_EQ(run(), 1);
    EXPECT_EQ(messageTexts(), (Strings{MessageAdministrator, MessageError978}));
    EXPECT_EQ(driveState(0).blocksWritten, 0u);
    EXPECT_EQ(commands(0), scanCommands() + runPrologue() + Strings{cdb::readVendorInfo()});
}

}  // namespace
}  // namespace tindra::scenarios
