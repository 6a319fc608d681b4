// Every model family against drives that come back as real ones do: after the commit a unit
// attention once, then "becoming ready" for well past the 5-second sleep, then an empty tray; and
// a drive that activates only the complete image the family uploads. Then uploads cut short.
#include "PackageBuilder.h"
#include "ScenarioFixture.h"

namespace tindra::scenarios {
namespace {

constexpr std::uint32_t RealReloadMs = 9000;

using Ranges = std::vector<Scenario::Range>;

// Each case's drives: the real reload sequence and the image the family uploads, nothing kinder.
void makeReal(sim::DriveConfig& drive, const Ranges& image) {
    drive.reloadAnswer = sim::ReloadAnswer::Real;
    drive.medium = sim::Medium::None;
    drive.reloadMs = RealReloadMs;
    drive.commitFlags = {};
    for (const auto& range : image) drive.imageRanges.push_back({range.from, range.to - range.from});
}

// The senses of the TEST UNIT READY commands that followed the drive's last commit.
std::vector<sim::SenseCode> reloadWaitAnswers(const sim::Emulator& emulator, std::uint8_t target) {
    std::vector<sim::SenseCode> answers;
    for (const auto& entry : emulator.trace()) {
        if (entry.cdb.empty() || entry.target != target) continue;
        const bool commits =
            (entry.cdb[0] == 0xF3 && entry.cdb[2] == 0x80) || (entry.cdb[0] == 0x3B && entry.cdb[1] == 7);
        if (commits) answers.clear();
        if (entry.cdb[0] == 0x00) answers.push_back(entry.sense.value_or(sim::SenseNoSense));
    }
    return answers;
}

struct FamilyCase {
    const char* name;
    const char* family;
    int commitFlags;  // -1: the set's own
    bool package;     // family B with a package of one section
    int drives;
    Ranges image;
    std::uint32_t incompleteCommits;  // the first-block pass commits block 0 alone
};

class RealSequence : public Scenario, public ::testing::WithParamInterface<FamilyCase> {
protected:
    // A package whose one section carries the drives' key; the image the drives get.
    std::vector<std::uint8_t> usePackage() {
        packtools::SyntheticImageRecipe recipe;
        recipe.seed = 31;
        recipe.revision = set.profile.revision;
        recipe.key = {0x12, 0x34, 0x56};
        const auto image = packtools::syntheticImage(recipe);
        std::string error;
        const std::vector<packtools::SectionSource> sections{{image, recipe.key, "FW\\" + set.profile.TargetModel}};
        auto package = packtools::buildPackage(set.profile.PackageSignature, sections, error);
        EXPECT_TRUE(package) << error;
        if (package) set.image = *package;
        return image;
    }
};

TEST_P(RealSequence, EveryFamilyUpdatesWithTodaysProcedures) {
    const FamilyCase& c = GetParam();
    useFamily(c.family);
    if (c.commitFlags >= 0) set.profile.commitFlags = static_cast<std::uint8_t>(c.commitFlags);
    const std::vector<std::uint8_t> image = c.package ? usePackage() : set.image;
    for (int d = 0; d < c.drives; ++d) makeReal(addDrive(static_cast<std::uint8_t>(d)), c.image);
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::No);

    EXPECT_EQ(run(), 0);
    EXPECT_EQ(messageTexts(), (Strings{MessageAdministrator, MessageUpdateSuccessful}));
    for (int d = 0; d < c.drives; ++d) {
        const auto target = static_cast<std::uint8_t>(d);
        EXPECT_TRUE(flashHolds(target, image, c.image)) << "drive " << d;
        EXPECT_EQ(driveState(target).revision, set.profile.revision) << "drive " << d;
        EXPECT_EQ(driveState(target).incompleteCommits, c.incompleteCommits) << "drive " << d;

        // The wait met the whole sequence: one unit attention, becoming ready, then the empty tray.
        const auto answers = reloadWaitAnswers(*emulator, target);
        ASSERT_GT(answers.size(), 2u) << "drive " << d;
        EXPECT_EQ(answers.front(), sim::SenseUnitAttention) << "drive " << d;
        EXPECT_EQ(answers.back(), sim::SenseMediumNotPresent) << "drive " << d;
        EXPECT_EQ(std::count(answers.begin(), answers.end(), sim::SenseNotReady),
                  static_cast<long>(answers.size() - 2))
            << "drive " << d;
        EXPECT_EQ(form().cbDrv.items[static_cast<std::size_t>(d)],
                  "NORLO   DVD-RW " + set.profile.TargetModel + "  " + set.profile.revision);
    }
    EXPECT_TRUE(nothingSentAfterUnload());
}

const Ranges Plain{{0, 0x1A0000}};
INSTANTIATE_TEST_SUITE_P(
    Families, RealSequence,
    ::testing::Values(FamilyCase{"A", "A", -1, false, 1, Plain, 0},
                      FamilyCase{"BPackage", "B", -1, true, 1, Plain, 0},
                      FamilyCase{"CBothRegions", "C", 1, false, 1, {{0, 0x180000}, {0x190000, 0x200000}}, 0},
                      FamilyCase{"CUpperRegionOnly", "C-upper", -1, false, 2, {{0x190000, 0x200000}}, 0},
                      FamilyCase{"CMainRegionOnly", "C", 0, false, 1, {{0, 0x180000}}, 0},
                      FamilyCase{"WriteBufferFlags1", "writebuffer", 1, false, 1, Plain, 0},
                      FamilyCase{"WriteBufferFlags3", "writebuffer", 3, false, 1, Plain, 1}),
    CaseName());

struct ShortUploadCase {
    const char* name;
    const char* family;
    int commitFlags;
    sim::IncompleteCommit incomplete;
    std::uint32_t lostBlock;  // the write, counted from 1, answered GOOD and not written
};

class ShortUpload : public Scenario, public ::testing::WithParamInterface<ShortUploadCase> {};

// A block answered GOOD but never written leaves an image the drive does not activate: it comes
// back on its old firmware (or refuses the commit), and nothing of the run may call that a success.
TEST_P(ShortUpload, TheDriveKeepsItsOldFirmware) {
    const ShortUploadCase& c = GetParam();
    useFamily(c.family);
    if (c.commitFlags >= 0) set.profile.commitFlags = static_cast<std::uint8_t>(c.commitFlags);
    auto& drive = addDrive(0);
    makeReal(drive, Plain);
    drive.incompleteCommit = c.incomplete;
    drive.faults.push_back(faultOn(sim::FaultKind::LoseBlock, c.lostBlock));
    const std::string oldRevision = drive.revision;
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::No);

    const int status = run();
    const sim::DriveState state = driveState(0);
    EXPECT_EQ(state.revision, oldRevision);
    EXPECT_EQ(state.incompleteCommits, 1u);
    EXPECT_EQ(state.blocksWritten, 0x1A0000u / 0x8000u - 1);
    const std::uint32_t lostAt = (c.lostBlock - 1) * 0x8000;
    EXPECT_EQ(state.flash[lostAt], 0xFF) << "the lost block never reached the flash";
    EXPECT_TRUE(flashHolds(0, set.image, {{0, lostAt}, {lostAt + 0x8000, 0x1A0000}})) << "only the lost block differs";
    // The trace shows the block write answered GOOD.
    std::size_t blockWrites = 0;
    for (const auto& entry : emulator->trace()) {
        const bool write = (entry.cdb.size() > 2 && entry.cdb[0] == 0xF3 && entry.cdb[2] == 0x82) ||
                           (entry.cdb.size() > 1 && entry.cdb[0] == 0x3B && entry.cdb[1] == 6);
        if (!write) continue;
        ++blockWrites;
        EXPECT_FALSE(entry.sense.has_value());
    }
    EXPECT_EQ(blockWrites, 0x1A0000u / 0x8000u);
    if (c.incomplete == sim::IncompleteCommit::Refuse) {
        // The refused commit fails, and the revision check after it finds the old revision.
        EXPECT_EQ(status, 5) << "the error level of Error 972";
        EXPECT_EQ(messageTexts(), (Strings{MessageAdministrator, MessageError972}));
    } else {
        // The listed identity is the drive's old one, whatever the run concluded.
        EXPECT_EQ(form().cbDrv.items[0], "NORLO   DVD-RW " + set.profile.TargetModel + "  " + oldRevision);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ShortUpload,
    ::testing::Values(ShortUploadCase{"VendorBlocks", "A", -1, sim::IncompleteCommit::OldFirmware, 10},
                      ShortUploadCase{"VendorBlocksRefused", "A", -1, sim::IncompleteCommit::Refuse, 52},
                      ShortUploadCase{"WriteBuffer", "writebuffer", 1, sim::IncompleteCommit::OldFirmware, 5}),
    CaseName());

}  // namespace
}  // namespace tindra::scenarios
