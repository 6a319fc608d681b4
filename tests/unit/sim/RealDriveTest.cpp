// The emulated drive answers as a real drive does: unit attention once and then becoming ready,
// an empty tray, REQUEST SENSE, vital product data, residuals, and activation of complete images
// only.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "ConfigParser.h"
#include "SimRequests.h"

namespace tindra::sim::test {
namespace {

// One upload block, 32 KiB.
constexpr std::uint32_t Block = 0x8000;

// REQUEST SENSE to 0:1 with its allocation length in byte 4. The cast keeps only the low byte, so
// callers pass at most 255.
Exec requestSense(std::uint32_t length) {
    return Exec(0, 1, {0x03, 0, 0, 0, static_cast<std::uint8_t>(length)}, aspi::SRB_DIR_IN, length);
}

// Sense key, additional sense code and qualifier, taken from fixed-format sense data at bytes 2,
// 12 and 13.
SenseCode senseData(const Exec& request) {
    return {request.buffer[2], request.buffer[12], request.buffer[13]};
}

// The four revision characters from bytes 32 to 35 of INQUIRY data, or "failed", so that a failing
// INQUIRY shows up in the comparison.
std::string inquiryRevision(Emulator& emulator) {
    Exec request = inquiry(0, 1);
    if (run(emulator, request) != aspi::SS_COMP) return "failed";
    return std::string(reinterpret_cast<char*>(&request.buffer[32]), 4);
}

// A drive at 0:1 that an upload takes from PR04 to PR05, reloading for 9 s after a 20 s commit.
SimConfig realDrive() {
    SimConfig config;
    DriveConfig& drive = config.addDrive(0, 1);
    drive.revision = "PR04";
    drive.newRevision = "PR05";
    drive.reloadMs = 9000;
    drive.reloadAnswer = ReloadAnswer::Real;
    return config;
}

// What TEST UNIT READY answers: GOOD as 00/00/00, else the sense.
SenseCode unitReady(Emulator& emulator) {
    Exec ready = testUnitReady(0, 1);
    // Lets one comparison cover both a good answer and each kind of sense.
    return run(emulator, ready) == aspi::SS_COMP ? SenseNoSense : ready.sense();
}

TEST(RealDrive, UnitAttentionOnceThenBecomingReadyWhileInquiryAnswersTheStartingFirmware) {
    SimConfig config = realDrive();
    // No disc, so once ready the drive reports medium not present.
    config.drives[0].medium = Medium::None;
    Emulator emulator(config);
    Exec block = writeBlock(0, 1, 0, 16);
    ASSERT_EQ(run(emulator, block), aspi::SS_COMP);
    Exec take = commit(0, 1, 0);
    ASSERT_EQ(run(emulator, take), aspi::SS_COMP);
    // Reload timing counts from the commit's completion.
    const std::uint64_t reloadStart = emulator.nowMs();

    // During the reload, INQUIRY already reports the new revision and does not consume the unit
    // attention.
    EXPECT_EQ(inquiryRevision(emulator), "PR05") << "INQUIRY is answered and leaves the unit attention";
    // The unit attention is reported once; after it, the drive is not ready until the reload ends.
    EXPECT_EQ(unitReady(emulator), SenseUnitAttention);
    EXPECT_EQ(unitReady(emulator), SenseNotReady);
    EXPECT_EQ(unitReady(emulator), SenseNotReady);
    // REQUEST SENSE returns the not-ready state in fixed format: response code 0x70 with 10
    // additional bytes.
    Exec sense = requestSense(18);
    EXPECT_EQ(run(emulator, sense), aspi::SS_COMP);
    EXPECT_EQ(senseData(sense), SenseNotReady);
    EXPECT_EQ(sense.buffer[0], 0x70);
    EXPECT_EQ(sense.buffer[7], 10);

    // 9000 ms after the commit, the reload is over.
    emulator.advanceTo(reloadStart + 9000);
    EXPECT_EQ(unitReady(emulator), SenseMediumNotPresent) << "ready, with no disc in the tray";
    // The same request record is reused.
    EXPECT_EQ(run(emulator, sense), aspi::SS_COMP);
    EXPECT_EQ(senseData(sense), SenseMediumNotPresent);
}

TEST(RealDrive, RequestSenseReportsTheUnitAttentionOnceAndNoSenseWhenAllIsWell) {
    Emulator emulator(realDrive());
    Exec sense = requestSense(18);
    // Before any upload the drive has nothing to report.
    EXPECT_EQ(run(emulator, sense), aspi::SS_COMP);
    EXPECT_EQ(senseData(sense), SenseNoSense);

    Exec block = writeBlock(0, 1, 0, 16);
    ASSERT_EQ(run(emulator, block), aspi::SS_COMP);
    Exec take = commit(0, 1, 0);
    ASSERT_EQ(run(emulator, take), aspi::SS_COMP);
    // Long past the reload, the unit attention is still waiting for its first report.
    emulator.advanceTo(emulator.nowMs() + 60000);
    EXPECT_EQ(run(emulator, sense), aspi::SS_COMP);
    EXPECT_EQ(senseData(sense), SenseUnitAttention) << "reported even after the reload, once";
    // Once reported it is gone, and TEST UNIT READY is good.
    EXPECT_EQ(run(emulator, sense), aspi::SS_COMP);
    EXPECT_EQ(senseData(sense), SenseNoSense);
    EXPECT_EQ(unitReady(emulator), SenseNoSense);
}

// A real drive sends what the command asks for and leaves the rest of a longer buffer to the
// transport's residual; INQUIRY's allocation length is bytes 3 and 4.
TEST(RealDrive, DataInAnswersTheAllocationLengthAndLeavesAResidual) {
    struct Case {
        const char* what;
        Exec request;
        std::vector<std::uint8_t> head;  // the first bytes the drive sends
        std::uint32_t residual;
    };
    // The residual is the buffer length minus what the drive sends. INQUIRY sends 36, so 96 - 36 =
    // 60 and 256 - 36 = 220. The supported-pages page sends 5, so 255 - 5 = 250. REQUEST SENSE
    // sends 18, so 252 - 18 = 234, or only 8 when asked for 8. The vendor page sends 128, so 200 -
    // 128 = 72.
    Case cases[] = {
        {"INQUIRY into a longer buffer", Exec(0, 1, {0x12, 0, 0, 0, 36}, aspi::SRB_DIR_IN, 96), {5, 0x80, 5}, 60},
        {"INQUIRY of 256 bytes", Exec(0, 1, {0x12, 0, 0, 1, 0}, aspi::SRB_DIR_IN, 256), {5, 0x80, 5}, 220},
        {"supported vital product data pages", Exec(0, 1, {0x12, 1, 0, 0, 0xFF}, aspi::SRB_DIR_IN, 255),
         {5, 0, 0, 1, 0}, 250},
        {"REQUEST SENSE of 252", Exec(0, 1, {0x03, 0, 0, 0, 252}, aspi::SRB_DIR_IN, 252), {0x70, 0, 0}, 234},
        {"REQUEST SENSE of 8", requestSense(8), {0x70, 0, 0}, 0},
        {"vendor page into a longer buffer", Exec(0, 1, {0xF3, 0x0E, 0x02}, aspi::SRB_DIR_IN, 200), {0, 0}, 72},
    };
    Emulator emulator(realDrive());
    for (Case& c : cases) {
        // 0xEE marks bytes the drive did not write.
        std::memset(c.request.buffer.data(), 0xEE, c.request.buffer.size());
        ASSERT_EQ(run(emulator, c.request), aspi::SS_COMP) << c.what;
        // INQUIRY data starts with device type 5 (CD-ROM), the removable bit 0x80 and version 5.
        // The supported-pages list names only page 0.
        EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), c.request.buffer.begin())) << c.what;
        // The first byte after the data sent must still hold the marker.
        const std::uint32_t sent = c.request.srb.SRB_BufLen - c.residual;
        EXPECT_EQ(c.request.buffer[sent], 0xEE) << c.what << ": nothing beyond what the drive has";
        EXPECT_EQ(emulator.trace().back().residual, c.residual) << c.what;
    }
}

// One activation row: the image ranges that must all be written, how an incomplete commit is
// answered, the blocks sent, an optional fault, and the expected commit status, revision after
// reload, and incomplete-commit count.
struct ActivationCase {
    const char* name;
    std::vector<FlashRange> image;
    IncompleteCommit incomplete;
    std::vector<std::uint32_t> blocks;  // block addresses written, Block bytes each
    std::optional<Fault> fault;
    std::uint8_t commitStatus;
    const char* revisionAfter;
    std::uint32_t incompleteCommits;
};

class Activation : public ::testing::TestWithParam<ActivationCase> {};

TEST_P(Activation, TheNewRevisionNeedsTheWholeImage) {
    const ActivationCase& c = GetParam();
    SimConfig config = realDrive();
    // An empty range list means no completeness check.
    config.drives[0].imageRanges = c.image;
    config.drives[0].incompleteCommit = c.incomplete;
    if (c.fault) config.drives[0].faults.push_back(*c.fault);
    Emulator emulator(config);
    // Each address writes a full Block of bytes.
    for (const std::uint32_t address : c.blocks) {
        Exec block = writeBlock(0, 1, address, Block);
        ASSERT_EQ(run(emulator, block), aspi::SS_COMP);
    }
    Exec take = commit(0, 1, 0);
    EXPECT_EQ(run(emulator, take), c.commitStatus);
    // A refused commit answers invalid parameter list, and the drive stays ready without
    // reloading. Any other commit reloads, which the unit attention shows.
    if (c.commitStatus == aspi::SS_ERR) {
        EXPECT_EQ(take.sense(), SenseInvalidParameterList);
        EXPECT_EQ(unitReady(emulator), SenseNoSense) << "a refused commit does not reload";
    } else {
        EXPECT_EQ(unitReady(emulator), SenseUnitAttention) << "the drive reloads either way";
    }
    // Past the 9000 ms reload.
    emulator.advanceTo(emulator.nowMs() + 9000);
    EXPECT_EQ(inquiryRevision(emulator), c.revisionAfter);
    EXPECT_EQ(emulator.driveState(0, 1)->incompleteCommits, c.incompleteCommits);
}

// A fault that silently drops the at-th block written.
Fault lostBlock(std::uint32_t at) {
    Fault fault;
    fault.kind = FaultKind::LoseBlock;
    fault.at = at;
    return fault;
}

// One range of two blocks, 0 to 0x10000.
const std::vector<FlashRange> TwoBlocks{{0, 2 * Block}};
// With ranges set, sending nothing or only one of two blocks keeps PR04 and counts one incomplete
// commit, or the commit is refused. Without ranges, even an empty upload activates. Blocks may
// arrive in any order. A lost block leaves the image incomplete although every write was answered
// good. Two separate ranges each need their own block.
INSTANTIATE_TEST_SUITE_P(
    Table, Activation,
    ::testing::Values(
        ActivationCase{"NothingSent", TwoBlocks, IncompleteCommit::OldFirmware, {}, {}, aspi::SS_COMP, "PR04", 1},
        ActivationCase{"WithoutRangesAsBefore", {}, IncompleteCommit::Refuse, {}, {}, aspi::SS_COMP, "PR05", 0},
        ActivationCase{"WholeImage", TwoBlocks, IncompleteCommit::OldFirmware, {Block, 0}, {}, aspi::SS_COMP, "PR05",
                       0},
        ActivationCase{"ShortUpload", TwoBlocks, IncompleteCommit::OldFirmware, {0}, {}, aspi::SS_COMP, "PR04", 1},
        ActivationCase{"ShortUploadRefused", TwoBlocks, IncompleteCommit::Refuse, {0}, {}, aspi::SS_ERR, "PR04", 1},
        ActivationCase{"LostBlock", TwoBlocks, IncompleteCommit::OldFirmware, {0, Block}, lostBlock(2),
                       aspi::SS_COMP, "PR04", 1},
        ActivationCase{"TwoRanges", {{0, Block}, {0x190000, Block}}, IncompleteCommit::OldFirmware, {0x190000, 0},
                       {}, aspi::SS_COMP, "PR05", 0}),
    [](const ::testing::TestParamInfo<ActivationCase>& param) { return std::string(param.param.name); });

TEST(RealDrive, ALostBlockIsAnsweredGoodAndLeavesTheFlashAsItWas) {
    SimConfig config = realDrive();
    // The first block written is lost.
    config.drives[0].faults.push_back(lostBlock(1));
    Emulator emulator(config);
    Exec block = writeBlock(0, 1, 0, 16);
    block.buffer[0] = 0x5A;
    EXPECT_EQ(run(emulator, block), aspi::SS_COMP);
    // The flash keeps its erased 0xFF and the write is not counted, although the drive answered
    // good.
    EXPECT_EQ(emulator.driveState(0, 1)->flash[0], 0xFF);
    EXPECT_EQ(emulator.driveState(0, 1)->blocksWritten, 0u);
}

// Four 4 KiB mode-6 blocks and an empty mode 7 do not make a 2 MiB image; segments of mode 7
// accumulate, and the one that completes the image activates it.
TEST(RealDrive, WriteBufferSegmentsActivateOnlyTheCompleteImage) {
    SimConfig config = realDrive();
    // The image is four blocks, 0 to 0x20000.
    config.drives[0].imageRanges = {{0, 4 * Block}};
    Emulator emulator(config);
    for (std::uint32_t i = 0; i < 4; ++i) {
        // Mode-6 writes of 4 KiB cover only 0x4000 bytes of that range.
        Exec small = writeBuffer(0, 1, 6, 0, i * 0x1000, 0x1000, 0);
        ASSERT_EQ(run(emulator, small), aspi::SS_COMP);
    }
    // An empty mode-7 save with the image incomplete still reloads, as the unit attention below
    // shows, but keeps PR04.
    Exec save = writeBuffer(0, 1, 7, 0, 0, 0, 0);
    EXPECT_EQ(run(emulator, save), aspi::SS_COMP);
    emulator.advanceTo(emulator.nowMs() + 9000);
    EXPECT_EQ(inquiryRevision(emulator), "PR04");
    // The unit attention from that reload is still pending after 9000 ms.
    EXPECT_EQ(unitReady(emulator), SenseUnitAttention);

    for (std::uint32_t i = 0; i < 4; ++i) {
        // Mode-7 segments of a full block each store their data and add up toward the image.
        Exec segment = writeBuffer(0, 1, 7, 0, i * Block, Block, 0);
        // A distinct first byte per segment lets the flash check find the last one at 3 * Block.
        segment.buffer[0] = static_cast<std::uint8_t>(0xA0 + i);
        ASSERT_EQ(run(emulator, segment), aspi::SS_COMP) << i;
        if (i < 3) {
            EXPECT_EQ(unitReady(emulator), SenseNoSense) << "segment " << i << " does not reload";
        }
    }
    // The fourth segment completes 0 to 0x20000 and activates the image at once.
    EXPECT_EQ(unitReady(emulator), SenseUnitAttention) << "the last segment activates";
    emulator.advanceTo(emulator.nowMs() + 9000);
    EXPECT_EQ(inquiryRevision(emulator), "PR05");
    EXPECT_EQ(emulator.driveState(0, 1)->flash[3 * Block], 0xA3);
}

// Reads a whole file into a string. The parentheses around the first iterator stop it from being
// parsed as a function declaration.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The segment that activates an image also changed the flash: the state file names the new hash
// and the flash file holds the new bytes.
TEST(RealDrive, ASavingSegmentWritesTheFlashFile) {
    // A fixed folder under the temporary directory, emptied first and removed at the end.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tindra-sim-mode7-test";
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
    // realDrive sets no image ranges, so one segment is enough to activate.
    SimConfig config = realDrive();
    config.statePath = (folder / "state.ini").string();
    {
        Emulator emulator(config);
        // Activation settles the drive, so the files are written at once despite the deferral.
        emulator.deferFlashWrites();
        Exec segment = writeBuffer(0, 1, 7, 0, 0, Block, 0);
        std::memcpy(segment.buffer.data(), "IMAGE", 5);
        ASSERT_EQ(run(emulator, segment), aspi::SS_COMP);
        const std::string text = fileText(config.statePath);
        EXPECT_NE(text.find("flash_sha256 = " + emulator.flashSha256(0, 1)), std::string::npos) << text;
        // flashFilePath gives the flash file beside the state file for drive 0:1.
        EXPECT_EQ(fileText(flashFilePath(config.statePath, {0, 1})).substr(0, 5), "IMAGE");
    }
    std::filesystem::remove_all(folder, ignored);
}

TEST(RealDrive, ConfigurationKeys) {
    SimConfig config;
    std::string error;
    // image_range takes a start and a length, and may repeat; the fault line uses the same at=
    // form as the other faults.
    ASSERT_TRUE(parseSimConfig("[drive 0:1]\nreload_answer = real\nmedium = none\nincomplete_commit = refuse\n"
                               "image_range = 0 0x180000\nimage_range = 0x190000 0x70000\nfault = lose_block at=3\n",
                               "", config, error))
        << error;
    const DriveConfig& drive = config.drives.at(0);
    EXPECT_EQ(drive.reloadAnswer, ReloadAnswer::Real);
    EXPECT_EQ(drive.medium, Medium::None);
    EXPECT_EQ(drive.incompleteCommit, IncompleteCommit::Refuse);
    ASSERT_EQ(drive.imageRanges.size(), 2u);
    EXPECT_EQ(drive.imageRanges[1].start, 0x190000u);
    EXPECT_EQ(drive.imageRanges[1].length, 0x70000u);
    ASSERT_EQ(drive.faults.size(), 1u);
    EXPECT_EQ(drive.faults[0].kind, FaultKind::LoseBlock);
    EXPECT_EQ(drive.faults[0].at, 3u);

    for (const char* bad : {"medium = tray", "incomplete_commit = later", "image_range = 0x1F0000 0x20000",
                            "image_range = 0", "image_range = 0 0", "image_range = 0 1 2", "reload_answer = soon"}) {
        SimConfig ignoredConfig;
        EXPECT_FALSE(parseSimConfig(std::string("[drive 0:1]\n") + bad + "\n", "", ignoredConfig, error)) << bad;
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace tindra::sim::test
