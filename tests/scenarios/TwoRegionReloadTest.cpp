// Family C against two-region drives that reload the way they do in the field: the upper region's
// commit with parameter 1 leaves the drive up for the main region, whose blocks follow at once; the
// drive reloads after the last commit of its update, and the reload wait sees that reload.
#include "ScenarioFixture.h"

namespace tindra::scenarios {
namespace {

constexpr unsigned Block = 0x8000;

struct RegionCase {
    const char* name;
    const char* family;
    std::uint8_t commitFlags;
    int drives;
    sim::ReloadAnswer reloadAnswer;
    std::uint64_t reloadMs;
    Strings upload;                        // after the identity inquiry and the variant read, up to the reload wait
    std::vector<Scenario::Range> flash;
    std::uint32_t commits;                 // per drive
};

class TwoRegionReload : public Scenario, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(TwoRegionReload, MainRegionFollowsTheUpperCommitAndTheLastCommitReloads) {
    const RegionCase& c = GetParam();
    useFamily(c.family);
    set.profile.commitFlags = c.commitFlags;
    for (int d = 0; d < c.drives; ++d) {
        auto& drive = addDrive(static_cast<std::uint8_t>(d));
        drive.reloadAnswer = c.reloadAnswer;
        drive.reloadMs = c.reloadMs;
        drive.commitFlags = {0, 1, 4};
    }
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::No);

    EXPECT_EQ(run(), 0);
    EXPECT_EQ(ui.messages, (std::vector<MessageBoxRequest>{administratorQuestion(), restartQuestion()}));
    for (int d = 0; d < c.drives; ++d) {
        const auto target = static_cast<std::uint8_t>(d);
        const Strings head = scanCommands() + runPrologue() + Strings{cdb::readVendorInfo()} + c.upload;
        const Strings all = commands(target);
        ASSERT_GT(all.size(), head.size() + 2) << "drive " << d;
        EXPECT_EQ(Strings(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(head.size())), head) << "drive " << d;

        // The reload wait: TEST UNIT READY while the drive answers UNIT ATTENTION or NOT READY
        // (becoming ready), ended by a good answer; then the INQUIRY that lists the drive.
        std::vector<std::uint8_t> senseKeys;
        std::size_t inquiries = 0;
        for (const auto& entry : emulator->trace()) {
            if (entry.cdb.empty() || entry.target != target) continue;
            if (entry.cdbHex() == c.upload.back()) {  // the last commit
                senseKeys.clear();
                inquiries = 0;
            } else if (entry.cdbHex() == cdb::testUnitReady()) {
                senseKeys.push_back(entry.sense ? entry.sense->key : 0);
            } else if (entry.cdbHex() == cdb::inquiry()) {
                ++inquiries;
            }
        }
        const std::uint8_t reloading = c.reloadAnswer == sim::ReloadAnswer::UnitAttention ? 6 : 2;
        ASSERT_GT(senseKeys.size(), 1u) << "the wait met the reload";
        EXPECT_EQ(std::count(senseKeys.begin(), senseKeys.end(), reloading), static_cast<long>(senseKeys.size() - 1));
        EXPECT_EQ(senseKeys.back(), 0);
        EXPECT_EQ(inquiries, 1u);
        EXPECT_EQ(all.size(), head.size() + senseKeys.size() + inquiries);
        EXPECT_TRUE(flashHolds(target, set.image, c.flash)) << "drive " << d;
        EXPECT_EQ(driveState(target).commits, c.commits);
        EXPECT_EQ(driveState(target).revision, set.profile.revision);
    }
}

Strings bothRegions() {
    return blocks(0x190000, 14, Block) + Strings{cdb::commit(1)} + blocks(0, 48, Block) + Strings{cdb::commit(1)};
}

INSTANTIATE_TEST_SUITE_P(
    Table, TwoRegionReload,
    ::testing::Values(
        RegionCase{"BothRegionsUnitAttention", "C", 1, 1, sim::ReloadAnswer::UnitAttention, 7000, bothRegions(),
                   {{0, 0x180000}, {0x190000, 0x200000}}, 2},
        RegionCase{"BothRegionsNotReady", "C", 1, 1, sim::ReloadAnswer::NotReady, 5500, bothRegions(),
                   {{0, 0x180000}, {0x190000, 0x200000}}, 2},
        RegionCase{"MainRegionOnly", "C", 0, 1, sim::ReloadAnswer::UnitAttention, 7000,
                   blocks(0, 48, Block) + Strings{cdb::commit(0)}, {{0, 0x180000}}, 1},
        RegionCase{"UpperRegionOnlyTwoDrives", "C-upper", 1, 2, sim::ReloadAnswer::UnitAttention, 7000,
                   blocks(0x190000, 14, Block) + Strings{cdb::commit(4)}, {{0x190000, 0x200000}}, 1}),
    CaseName());

}  // namespace
}  // namespace tindra::scenarios
