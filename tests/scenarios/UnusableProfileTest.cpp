// A build whose header cannot be uploaded (a block size of 0, or a range beyond the 2 MiB image; a
// hand-patched program can carry one) ends the run with Error 911 before the first upload command:
// nothing is divided by zero, nothing copied out of bounds, nothing reaches the flash. A model
// without an upload procedure never uses those fields and is updated as usual.
#include "ScenarioFixture.h"

namespace tindra::scenarios {
namespace {

struct ProfileCase {
    const char* name;
    const char* family;
    std::uint32_t blockSize;
    std::uint32_t startOffset;
    std::uint32_t length;
    bool refused;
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

    EXPECT_EQ(run(), 0);
    EXPECT_EQ(program.shell.ErrorLevel, 0);
    if (c.refused) {
        EXPECT_EQ(ui.messages, (std::vector<MessageBoxRequest>{administratorQuestion(), bareMessage(MessageError911)}));
        EXPECT_EQ(commands(0), scanCommands() + runPrologue());
        EXPECT_TRUE(form().borderIcons.systemMenu);
    } else {
        EXPECT_EQ(ui.messages, (std::vector<MessageBoxRequest>{administratorQuestion(), restartQuestion()}));
        EXPECT_EQ(commands(0), (scanCommands() + runPrologue() + Strings{cdb::testUnitReady(), cdb::inquiry()}));
    }
    EXPECT_EQ(driveState(0).blocksWritten, 0u);
    EXPECT_EQ(driveState(0).commits, 0u);
    EXPECT_TRUE(flashHolds(0, set.image, {})) << "the flash is still erased";
    EXPECT_TRUE(nothingSentAfterUnload());
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnusableProfile,
    ::testing::Values(ProfileCase{"FamilyABlockSize0", "A", 0, 0, 0x1A0000, true},
                      ProfileCase{"FamilyBPlainBlockSize0", "B", 0, 0, 0x1A0000, true},
                      ProfileCase{"FamilyBPackageBlockSize0", "B-package", 0, 0, 0x1A0000, true},
                      ProfileCase{"FamilyCBlockSize0", "C", 0, 0, 0x1A0000, true},
                      ProfileCase{"FamilyCUpperRegionBlockSize0", "C", 0, 0, 0x60000, true},
                      ProfileCase{"WriteBufferBlockSize0", "writebuffer", 0, 0, 0x1A0000, true},
                      ProfileCase{"FamilyARangeBeyondTheImage", "A", 0x8000, 0x100, 0x200000, true},
                      ProfileCase{"NoProcedureNeedsNoBlockSize", "safe", 0, 0, 0x1A0000, false}),
    CaseName());

}  // namespace
}  // namespace tindra::scenarios
