// The success path of every model family, end to end: the exact command blocks each drive
// received, the flash byte for byte, the messages and the exit status. Then the Yes answer.
#include "PackageBuilder.h"
#include "ScenarioFixture.h"

namespace tindra::scenarios {
namespace {

// Runs each model family's success path through the scenario fixture and checks the exact commands
// every drive received, the flashed bytes, the messages and the exit status. A table row picks the
// family, optional commit-flag and length overrides, the drive count and a builder for the
// expected upload commands. The parameterized test answers Yes to the administrator question and
// No to the restart question. A package test checks that the second of two sections lands. The
// restart table leaves the answers at their default and checks the unload, delete and restart
// calls on each platform. One block is 0x8000 bytes, so 52 blocks make 0x1A0000.
constexpr unsigned Block = 0x8000;

// A row of the family table; -1 in commitFlags and 0 in length leave the set's profile as it is,
// because the test overrides only when commitFlags >= 0 or length != 0.
struct SuccessCase {
    const char* name;
    const char* family;
    int commitFlags;              // -1: the set's own
    std::uint32_t length;         // 0: the set's own
    int drives;
    Strings (*upload)();          // what each drive receives between its identity inquiry and the reload wait
    // Byte ranges compared with the image, end exclusive: 14 blocks from 0x190000 are 0x70000
    // bytes and end at 0x200000. An empty list makes the combo box expect the revision's first two
    // letters followed by 00.
    std::vector<Scenario::Range> flash;
};

// 52 blocks from address 0 cover exactly 0x1A0000, the range the family A, B and package rows
// check, then a single commit with argument 0.
Strings vendorBlocks() { return blocks(0, 52, Block) + Strings{cdb::commit(0)}; }
// Family C reads the drive's own variant digit before it compares it with the image.
Strings twoRegions() {
    // Upper region first: 14 blocks reach 0x200000 and are committed; then the 48 main blocks
    // reach 0x180000 and get their own commit. This matches the two flash ranges of CBothRegions.
    return Strings{cdb::readVendorInfo()} + blocks(0x190000, 14, Block) + Strings{cdb::commit(1)} + blocks(0, 48, Block) + Strings{cdb::commit(1)};
}
// Only the upper region's 14 blocks, committed with argument 4; both drives of the C-upper row
// expect this same list.
Strings upperRegionOnly() {
    return Strings{cdb::readVendorInfo()} + blocks(0x190000, 14, Block) + Strings{cdb::commit(4)};
}
// One mode 1 command, 52 mode 6 writes at offset i * Block with length Block, then one mode 7, all
// with a last argument of 0.
Strings writeBufferPlain() {
    Strings s{cdb::writeBuffer(1, 1, 0, 0, 0)};
    for (unsigned i = 0; i < 52; ++i) s.push_back(cdb::writeBuffer(6, 0, i * Block, Block, 0));
    s.push_back(cdb::writeBuffer(7, 0, 0, 0, 0));
    return s;
}
// With commit flags 3 the drive expects two passes. Block 0 alone goes first with 0x40 and is
// activated by mode 7. After a TEST UNIT READY and a fresh mode 1, all 52 blocks and the final
// mode 7 go out with 0x80.
Strings writeBufferFirstBlockFirst() {
    Strings s{cdb::writeBuffer(1, 1, 0, 0, 0), cdb::writeBuffer(6, 0, 0, Block, 0x40), cdb::writeBuffer(7, 0, 0, 0, 0x40),
              cdb::testUnitReady(), cdb::writeBuffer(1, 1, 0, 0, 0)};
    for (unsigned i = 0; i < 52; ++i) s.push_back(cdb::writeBuffer(6, 0, i * Block, Block, 0x80));
    s.push_back(cdb::writeBuffer(7, 0, 0, 0, 0x80));
    return s;
}

class FamilySuccess : public Scenario, public ::testing::WithParamInterface<SuccessCase> {};

TEST_P(FamilySuccess, EndsWithTheRestartQuestionAnsweredNo) {
    const SuccessCase& c = GetParam();
    useFamily(c.family);
    // The cast narrows to uint8_t; the rows use only 0, 1 and 3.
    if (c.commitFlags >= 0) set.profile.commitFlags = static_cast<std::uint8_t>(c.commitFlags);
    if (c.length != 0) set.profile.length = c.length;
    // Targets are numbered 0 to drives - 1, the same numbers that commands() and flashHolds() take
    // below.
    for (int d = 0; d < c.drives; ++d) addDrive(static_cast<std::uint8_t>(d));
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::No);

    EXPECT_EQ(run(), 0);
    EXPECT_EQ(messageTexts(), (Strings{MessageAdministrator, MessageUpdateSuccessful}));
    EXPECT_EQ(ui.messages.back(), (MessageBoxRequest{MessageUpdateSuccessful, std::string("Tindra "),
                                                     MessageIcon::Information, MessageButtons::YesNo}));
    for (int d = 0; d < c.drives; ++d) {
        const auto target = static_cast<std::uint8_t>(d);
        // After the upload each drive gets one TEST UNIT READY and one INQUIRY from the reload
        // check.
        EXPECT_EQ(commands(target),
                  (scanCommands() + runPrologue() + c.upload() + Strings{cdb::testUnitReady(), cdb::inquiry()}))
            << "drive " << d;
        EXPECT_TRUE(flashHolds(target, set.image, c.flash)) << "drive " << d;
        // The drive list entry is built from the vendor, product, model and revision strings with
        // their fixed spacing.
        EXPECT_EQ(form().cbDrv.items[static_cast<std::size_t>(d)],
                  "NORLO   DVD-RW " + set.profile.TargetModel + "  " +
                      (c.flash.empty() ? set.profile.revision.substr(0, 2) + "00" : set.profile.revision));
    }
    EXPECT_EQ(form().StatusBar1Text, "Update Successful");
    EXPECT_TRUE(system.callsStartingWith("delete").empty());
    EXPECT_TRUE(system.callsStartingWith("restart").empty());
    EXPECT_EQ(system.files.count("C:\\Tindra\\Wnaspi32.dll"), 1u);
    EXPECT_TRUE(nothingSentAfterUnload());
}

// C-upper runs two drives to show that every queued drive gets the upper region only.
INSTANTIATE_TEST_SUITE_P(
    Families, FamilySuccess,
    ::testing::Values(
        SuccessCase{"A", "A", -1, 0, 1, vendorBlocks, {{0, 0x1A0000}}},
        SuccessCase{"BPlain", "B", -1, 0, 1, vendorBlocks, {{0, 0x1A0000}}},
        // Half a block more: the partial last block is not written.
        SuccessCase{"APartialLastBlockStaysOut", "A", -1, 0x1A4000, 1, vendorBlocks, {{0, 0x1A0000}}},
        SuccessCase{"CBothRegions", "C", 1, 0, 1, twoRegions, {{0, 0x180000}, {0x190000, 0x200000}}},
        SuccessCase{"CUpperRegionOnlyForEveryDrive", "C-upper", -1, 0, 2, upperRegionOnly, {{0x190000, 0x200000}}},
        SuccessCase{"WriteBufferFlags0", "writebuffer", 0, 0, 1, writeBufferPlain, {{0, 0x1A0000}}},
        SuccessCase{"WriteBufferFlags3", "writebuffer", 3, 0, 1, writeBufferFirstBlockFirst, {{0, 0x1A0000}}}),
    CaseName());

// A package of two sections; the drive carries the second section's key.
TEST_F(Scenario, PackageSecondSectionLandsByteForByte) {
    // Two synthetic images with different seeds, revisions KV23 and KV24, and, for the second, its
    // own key. The drive carries the second key, so the run must pick the second section.
    useFamily("B");
    packtools::SyntheticImageRecipe first;
    first.seed = 21;
    first.revision = "KV23";
    packtools::SyntheticImageRecipe second;
    second.seed = 22;
    second.revision = "KV24";
    second.key = {0x21, 0x43, 0x65};
    const auto firstImage = packtools::syntheticImage(first);
    const auto secondImage = packtools::syntheticImage(second);
    const std::vector<packtools::SectionSource> sections{{firstImage, first.key, "FW\\VKM310\\KV23"},
                                                         {secondImage, second.key, "FW\\VKM310\\KV24"}};
    std::string error;
    auto package = packtools::buildPackage(set.profile.PackageSignature, sections, error);
    ASSERT_TRUE(package) << error;
    set.image = *package;
    auto& drive = addDrive(0);
    drive.setKey(0x21, 0x43, 0x65);
    drive.revision = "KV23";  // older than the second section's 24: no question
    drive.newRevision = "KV24";
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::No);

    EXPECT_EQ(run(), 0);
    // 24 is the numeric part of the second section's revision KV24.
    EXPECT_EQ(program.package.ImageKind, 3);
    EXPECT_EQ(program.update.ImageVersion, 24);
    EXPECT_EQ(messageTexts(), (Strings{MessageAdministrator, MessageUpdateSuccessful}));
    // Unlike the family table, a page read sits between the prologue and the vendor blocks.
    EXPECT_EQ(commands(0), (scanCommands() + runPrologue() + Strings{cdb::readPage()} + vendorBlocks() +
                            Strings{cdb::testUnitReady(), cdb::inquiry()}));
    // The flash is compared with the second section's image, not with the whole package held in
    // set.image.
    EXPECT_TRUE(flashHolds(0, secondImage, {{0, 0x1A0000}}));
}

struct RestartCase {
    const char* name;
    bool nt;
    Strings tail;
};

class YesRestarts : public Scenario, public ::testing::WithParamInterface<RestartCase> {};

// No answer is queued here, and the expected tail ends in restart.
TEST_P(YesRestarts, UnloadDeleteRestart) {
    system.version.ntPlatform = GetParam().nt;
    useFamily("A");
    addDrive(0);
    EXPECT_EQ(run(), 0);
    // Only the last tail.size() system calls are compared, so any earlier calls may differ.
    const Strings tail(system.calls.end() - static_cast<std::ptrdiff_t>(GetParam().tail.size()), system.calls.end());
    EXPECT_EQ(tail, GetParam().tail);
    EXPECT_EQ(system.files.count("C:\\Tindra\\Wnaspi32.dll"), 0u);
    EXPECT_TRUE(nothingSentAfterUnload());
    EXPECT_EQ(driveState(0).commits, 1u);
}

// On NT the process token is opened and the shutdown privilege enabled between the delete and the
// restart; the other platform restarts right after the delete.
INSTANTIATE_TEST_SUITE_P(
    Platforms, YesRestarts,
    ::testing::Values(RestartCase{"Nt",
                                  true,
                                  {"free C:\\Tindra\\wnaspi32.dll", "delete C:\\Tindra\\Wnaspi32.dll",
                                   "open process token", "enable SeShutdownPrivilege", "restart"}},
                      RestartCase{"Windows98", false,
                                  {"free C:\\Tindra\\wnaspi32.dll", "delete C:\\Tindra\\Wnaspi32.dll", "restart"}}),
    CaseName());

}  // namespace
}  // namespace tindra::scenarios
