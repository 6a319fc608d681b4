// What the drives do with the upload of each model family: block writes, commit, WRITE BUFFER,
// reload and the revision afterwards; and the parameter pages.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "SimRequests.h"

namespace tindra::sim::test {
namespace {

// Bytes 32–35 of standard INQUIRY data are the product revision field.
std::string revision(Emulator& emulator) {
    Exec request = inquiry(0, 1);
    if (run(emulator, request) != aspi::SS_COMP) return "failed";
    return std::string(reinterpret_cast<char*>(&request.buffer[32]), 4);
}

TEST(EmulatorUpload, BlockWritesCommitAndReload) {
    SimConfig config;
    DriveConfig& drive = config.addDrive(0, 1);
    // In the Boot state the drive reports BOOT as its revision instead of the configured one.
    drive.firmwareState = FirmwareState::Boot;
    drive.revision = "KV22";
    drive.newRevision = "KV23";
    drive.commitMs = 70000;
    drive.reloadMs = 6000;
    Emulator emulator(config);
    EXPECT_EQ(revision(emulator), "BOOT");

    Exec block = writeBlock(0, 1, 0x18000, 0x8000);
    // The byte pattern i*7 varies over the block, so a shifted or partial copy would fail the
    // comparison below.
    for (std::size_t i = 0; i < 0x8000; ++i) block.buffer[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_EQ(run(emulator, block), aspi::SS_COMP);
    // Recorded command blocks show 12 bytes, the 10 sent followed by zeros.
    EXPECT_EQ(emulator.commandBlocks(0, 1).back(), "F3 0F 82 00 00 01 80 00 80 00 00 00");
    const DriveState written = *emulator.driveState(0, 1);
    EXPECT_TRUE(std::equal(block.buffer.begin(), block.buffer.begin() + 0x8000, written.flash.begin() + 0x18000));
    // The block covers 0x18000 to 0x1FFFF; the bytes on either side keep the erased value 0xFF.
    EXPECT_EQ(written.flash[0x17FFF], 0xFF);
    EXPECT_EQ(written.flash[0x20000], 0xFF);

    Exec take = commit(0, 1, 0x01);
    const std::uint64_t sent = emulator.nowMs();
    emulator.sendCommand(&take.srb);
    // One millisecond short of commitMs the commit is still pending; it completes exactly at
    // 70000.
    emulator.advanceTo(sent + 69999);
    EXPECT_EQ(take.status(), aspi::SS_PENDING);
    emulator.advanceTo(sent + 70000);
    EXPECT_EQ(take.status(), aspi::SS_COMP);

    // Reloading: UNIT ATTENTION to everything for reloadMs, then the new revision.
    Exec ready = testUnitReady(0, 1);
    // During the reload every request, even TEST UNIT READY, fails with UNIT ATTENTION until
    // commit completion plus reloadMs, 70000 + 6000.
    EXPECT_EQ(run(emulator, ready), aspi::SS_ERR);
    EXPECT_EQ(ready.sense(), SenseUnitAttention);
    EXPECT_EQ(emulator.nextEventMs(), sent + 70000 + 6000);
    emulator.advanceTo(sent + 76000);
    EXPECT_EQ(run(emulator, ready), aspi::SS_COMP);
    EXPECT_EQ(revision(emulator), "KV23");

    const DriveState state = *emulator.driveState(0, 1);
    EXPECT_EQ(state.blocksWritten, 1u);
    EXPECT_EQ(state.blocksCommitted, 1u);
    EXPECT_EQ(state.commits, 1u);
    EXPECT_EQ(state.firmwareState, FirmwareState::Normal);
}

TEST(EmulatorUpload, RevisionReadFromTheFlashAndCommitFlagsChecked) {
    SimConfig config;
    DriveConfig& drive = config.addDrive(0, 1);
    // With a revision offset the reported revision is read from flash there, so the four bytes
    // written at 0x100 become the revision after reload; only commit flag 0x04 is accepted.
    drive.revisionOffset = 0x100;
    drive.commitFlags = {0x04};
    Emulator emulator(config);
    Exec block = writeBlock(0, 1, 0x100, 4);
    std::memcpy(block.buffer.data(), "LH42", 4);
    EXPECT_EQ(run(emulator, block), aspi::SS_COMP);
    Exec wrongFlags = commit(0, 1, 0x01);
    EXPECT_EQ(run(emulator, wrongFlags), aspi::SS_ERR);
    EXPECT_EQ(wrongFlags.sense(), SenseInvalidField);
    Exec take = commit(0, 1, 0x04);
    EXPECT_EQ(run(emulator, take), aspi::SS_COMP);
    // Advancing by reloadMs from the commit's completion ends the reload.
    emulator.advanceTo(emulator.nowMs() + drive.reloadMs);
    EXPECT_EQ(revision(emulator), "LH42");
}

// A two-region drive stays up after the upper region's commit when the main region follows (the
// commit parameter asks for both), and reloads after every other commit.
struct RegionCommitCase {
    // Used as the suffix of each instantiated test's name.
    const char* name;
    // Start of the upper region; empty for a drive with only one region.
    std::optional<std::uint32_t> upperRegion;
    std::uint32_t blockAddress;
    std::uint8_t flags;
    // Whether the first commit alone sends the drive into its reload.
    bool reloads;
};

class EmulatorRegionCommit : public ::testing::TestWithParam<RegionCommitCase> {};

TEST_P(EmulatorRegionCommit, ReloadsOnlyWhenNoRegionIsStillToCome) {
    const RegionCommitCase& c = GetParam();
    SimConfig config;
    DriveConfig& drive = config.addDrive(0, 1);
    drive.revision = "KG11";
    drive.newRevision = "KG12";
    drive.upperRegion = c.upperRegion;
    Emulator emulator(config);
    Exec block = writeBlock(0, 1, c.blockAddress, 0x8000);
    ASSERT_EQ(run(emulator, block), aspi::SS_COMP);
    Exec take = commit(0, 1, c.flags);
    ASSERT_EQ(run(emulator, take), aspi::SS_COMP);

    Exec next = writeBlock(0, 1, 0, 0x8000);
    // A drive that went into its reload refuses the next block with UNIT ATTENTION; one that
    // stayed up accepts it.
    EXPECT_EQ(run(emulator, next), c.reloads ? aspi::SS_ERR : aspi::SS_COMP);
    EXPECT_EQ(emulator.driveState(0, 1)->commits, 1u);
    if (c.reloads) {
        EXPECT_EQ(next.sense(), SenseUnitAttention);
        emulator.advanceTo(emulator.nowMs() + drive.reloadMs);
        EXPECT_EQ(revision(emulator), "KG12");
        return;
    }
    EXPECT_EQ(revision(emulator), "KG11") << "the old firmware still runs";
    // The main region's commit ends the update: the drive reloads on its new firmware.
    Exec last = commit(0, 1, c.flags);
    ASSERT_EQ(run(emulator, last), aspi::SS_COMP);
    Exec ready = testUnitReady(0, 1);
    EXPECT_EQ(run(emulator, ready), aspi::SS_ERR);
    EXPECT_EQ(ready.sense(), SenseUnitAttention);
    emulator.advanceTo(emulator.nowMs() + drive.reloadMs);
    EXPECT_EQ(run(emulator, ready), aspi::SS_COMP);
    EXPECT_EQ(revision(emulator), "KG12");
    // The second commit took both the upper-region block and the block written at address 0.
    EXPECT_EQ(emulator.driveState(0, 1)->blocksCommitted, 2u);
}

// Flag 1 with a block at the upper region's start asks for both regions; flag 4 for the upper one
// only; 0x178000 lies below the upper region, in the main one.
INSTANTIATE_TEST_SUITE_P(
    Table, EmulatorRegionCommit,
    ::testing::Values(RegionCommitCase{"UpperRegionWithBothRegionsFlag", 0x190000, 0x190000, 1, false},
                      RegionCommitCase{"UpperRegionOnlyFlag", 0x190000, 0x190000, 4, true},
                      RegionCommitCase{"MainRegionBlock", 0x190000, 0x178000, 1, true},
                      RegionCommitCase{"OneRegionDrive", std::nullopt, 0x190000, 1, true}),
    [](const ::testing::TestParamInfo<RegionCommitCase>& param) { return std::string(param.param.name); });

TEST(EmulatorUpload, WriteBufferModesAndNotReadyWhileReloading) {
    SimConfig config;
    DriveConfig& drive = config.addDrive(0, 1);
    drive.newRevision = "PR12";
    drive.reloadAnswer = ReloadAnswer::NotReady;
    Emulator emulator(config);
    // The mode-1 request carries no data; the mode-6 request writes its 0x8000 bytes at offset
    // 0x8000, which is where flash byte 0x8000 is checked at the end.
    Exec prepare = writeBuffer(0, 1, 1, 1, 0, 0, 0);
    EXPECT_EQ(run(emulator, prepare), aspi::SS_COMP);
    Exec data = writeBuffer(0, 1, 6, 0, 0x8000, 0x8000, 0x80);
    data.buffer[0] = 0x5A;
    EXPECT_EQ(run(emulator, data), aspi::SS_COMP);
    EXPECT_EQ(emulator.commandBlocks(0, 1).back(), "3B 06 00 00 80 00 00 80 00 80 00 00");
    Exec save = writeBuffer(0, 1, 7, 0, 0, 0, 0x80);
    EXPECT_EQ(run(emulator, save), aspi::SS_COMP);
    Exec ready = testUnitReady(0, 1);
    EXPECT_EQ(run(emulator, ready), aspi::SS_ERR);
    // With ReloadAnswer::NotReady the reloading drive answers NOT READY instead of UNIT ATTENTION.
    EXPECT_EQ(ready.sense(), SenseNotReady);
    // The next scheduled event is the end of the reload.
    emulator.advanceTo(*emulator.nextEventMs());
    EXPECT_EQ(revision(emulator), "PR12");
    EXPECT_EQ(emulator.driveState(0, 1)->flash[0x8000], 0x5A);
}

TEST(EmulatorPages, VendorInformationAndConfigurationPage) {
    SimConfig config;
    DriveConfig& drive = config.addDrive(0, 1);
    drive.variantDigit = '3';
    drive.setPageBytes(0x10, 0x20, 'S');
    // The key field lands in the configuration page, where byte 125 reads back 0xCA.
    drive.setKeyField({0x12, 0xED, 0x34, 0xCA, 0x56, 0xA9});  // the second pair sums to 254
    Emulator emulator(config);

    Exec info = readVendorInfo(0, 1);
    EXPECT_EQ(run(emulator, info), aspi::SS_COMP);
    // The configured variant digit appears at byte 79 of the vendor information.
    EXPECT_EQ(info.buffer[79], '3');
    Exec probeRequest = probe(0, 1);
    EXPECT_EQ(run(emulator, probeRequest), aspi::SS_COMP);

    Exec page = readConfigPage(0, 1);
    EXPECT_EQ(run(emulator, page), aspi::SS_COMP);
    // setPageBytes places its three bytes at page offsets 5, 6 and 7.
    EXPECT_EQ(page.buffer[5], 0x10);
    EXPECT_EQ(page.buffer[6], 0x20);
    EXPECT_EQ(page.buffer[7], 'S');
    EXPECT_EQ(page.buffer[125], 0xCA);

    Exec write = writeConfigPage(0, 1);
    // The written page is the page just read with two bytes changed, and the drive's stored page7
    // takes both changes.
    std::copy(page.buffer.begin(), page.buffer.begin() + 128, write.buffer.begin());
    write.buffer[6] = 0xF1;
    write.buffer[125] = 0xCB;
    EXPECT_EQ(run(emulator, write), aspi::SS_COMP);
    const auto page7 = emulator.driveState(0, 1)->page7;
    EXPECT_EQ(page7[6], 0xF1);
    EXPECT_EQ(page7[125], 0xCB);
}

}  // namespace
}  // namespace tindra::sim::test
