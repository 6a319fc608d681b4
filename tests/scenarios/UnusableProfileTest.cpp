// A build that cannot upload ends the run with Error 911 and exit status 1 before the first upload
// command: a header whose block size is 0 or whose range reaches beyond the 2 MiB image (a
// hand-patched program can carry one), and a model of no upload family (LKM-310 and LKM-320 among
// them), for which going on would report a success while the drive got nothing. Nothing is divided
// by zero, nothing copied out of bounds, nothing reaches the flash.
#include "ScenarioFixture.h"

namespace tindra::scenarios {
namespace {

struct ProfileCase {
    const char* name;
    const char* family;
    std::uint32_t blockSize;
    std::uint32_t startOffset;
    std::uint32_t length;
};

class UnusableProfile : public Scenario, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(UnusableProfile, RefusedBeforeAnyUploadCommand) {
    const ProfileCase& c = GetParam();
    useFamily(c.family);
    set.profile.blockSize = c.blockSize;
    set.profile.startOffset = c.startOffset;
    set.profile.length = c.length;
    addDrive(0);
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::No);

    EXPECT_EQ(run(), 1);
    EXPECT_EQ(ui.messages, (std::vector<MessageBoxRequest>{administratorQuestion(), bareMessage(MessageError911)}));
    EXPECT_EQ(commands(0), scanCommands() + runPrologue());
    EXPECT_TRUE(form().borderIcons.systemMenu);
    EXPECT_NE(form().StatusBar1Text, "Update Successful");
    EXPECT_EQ(driveState(0).blocksWritten, 0u);
    EXPECT_EQ(driveState(0).commits, 0u);
    EXPECT_TRUE(flashHolds(0, set.image, {})) << "the flash is still erased";
    EXPECT_TRUE(nothingSentAfterUnload());
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnusableProfile,
    ::testing::Values(ProfileCase{"FamilyABlockSize0", "A", 0, 0, 0x1A0000},
                      ProfileCase{"FamilyBPlainBlockSize0", "B", 0, 0, 0x1A0000},
                      ProfileCase{"FamilyBPackageBlockSize0", "B-package", 0, 0, 0x1A0000},
                      ProfileCase{"FamilyCBlockSize0", "C", 0, 0, 0x1A0000},
                      ProfileCase{"FamilyCUpperRegionBlockSize0", "C", 0, 0, 0x60000},
                      ProfileCase{"WriteBufferBlockSize0", "writebuffer", 0, 0, 0x1A0000},
                      ProfileCase{"FamilyARangeBeyondTheImage", "A", 0x8000, 0x100, 0x200000},
                      ProfileCase{"ModelOfNoFamily", "safe", 0x8000, 0, 0x1A0000},
                      ProfileCase{"ModelOfNoFamilyBlockSize0", "safe", 0, 0, 0x1A0000}),
    CaseName());

}  // namespace
}  // namespace tindra::scenarios
