// Emulated drives served through rings laid out in memory, in virtual time: the kernel's side
// queues what the SCSI stack would send and reaps the answers.
#include <gtest/gtest.h>

#include "BackstoreServer.h"
#include "KernelRing.h"
#include "RingLayout.h"

namespace tindra::tcmu {
namespace {

using test::KernelAnswer;
using test::KernelRing;

// INQUIRY asking for 36 bytes.
const std::vector<std::uint8_t> Inquiry{0x12, 0, 0, 0, 36, 0};
const std::vector<std::uint8_t> TestUnitReady{0, 0, 0, 0, 0, 0};
const std::vector<std::uint8_t> Commit{0xF3, 0x0F, 0x80, 0, 0, 0, 0, 0, 0, 0};

// Puts the address big-endian in bytes 4 to 7 and the length in bytes 8 and 9. For example,
// blockWrite(0x10000, 0x8000) puts 00 01 00 00 80 00 there.
std::vector<std::uint8_t> blockWrite(std::uint32_t address, std::uint16_t length) {
    return {0xF3, 0x0F, 0x82, 0, static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
            static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address),
            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
}

// Returns the sense key, additional sense code and qualifier, found at bytes 2, 12 and 13 of
// fixed-format sense.
std::array<std::uint8_t, 3> senseOf(const KernelAnswer& answer) {
    return {answer.sense[2], answer.sense[12], answer.sense[13]};
}

class Served : public ::testing::Test {
protected:
    // Both drives share one model and revisions. A commit takes 20000 ms of virtual time and a
    // reload 3000 ms. Tests that add faults or change commitMs do so before start(), which builds
    // the emulator from config.
    void SetUp() override {
        for (const std::uint8_t target : {std::uint8_t{1}, std::uint8_t{2}}) {
            auto& drive = config.addDrive(0, target);
            drive.product = "DVD-RW VKM-310";
            drive.revision = "KV22";
            drive.newRevision = "KV23";
            drive.commitMs = 20000;
            drive.reloadMs = 3000;
        }
        config.defaultTimeoutSeconds = 30;
    }
    void start() {
        emulator = std::make_unique<sim::Emulator>(config);
        server = std::make_unique<BackstoreServer>(*emulator);
        // Device 0 is target 1 and device 1 is target 2, in the order they are added. serve() and
        // the flags from at() use these indices.
        rings[0] = std::make_unique<CommandRing>(kernels[0].map());
        rings[1] = std::make_unique<CommandRing>(kernels[1].map());
        server->addDevice(*rings[0], 0, 1);
        server->addDevice(*rings[1], 0, 2);
    }
    // Serves both devices at `nowMs` and lets time run there; answers whether each was notified.
    std::vector<bool> at(std::uint64_t nowMs) {
        // serve must succeed on both devices at every step.
        EXPECT_TRUE(server->serve(0, nowMs));
        EXPECT_TRUE(server->serve(1, nowMs));
        std::vector<bool> answered;
        // advanceTo fills answered by device index.
        server->advanceTo(nowMs, answered);
        return answered;
    }

    sim::SimConfig config;
    KernelRing kernels[2];
    std::unique_ptr<CommandRing> rings[2];
    std::unique_ptr<sim::Emulator> emulator;
    std::unique_ptr<BackstoreServer> server;
};

// Each of these seven blocks is answered with CHECK CONDITION (0x02) and sense 02/3A/00, in id
// order, without the emulated drive seeing it.
TEST_F(Served, OpeningCommandsOfTheCdDriverGetMediumNotPresentAndNeverReachTheDrive) {
    start();
    const std::vector<std::vector<std::uint8_t>> opening{
        {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 0x80, 0}, {0x46, 0x02, 0, 0, 0, 0, 0, 0, 0x08, 0},
        {0x43, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0},    {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 8, 0}, {0x1E, 0, 0, 0, 1, 0},
        {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}};
    std::uint16_t id = 100;
    // Each block gets one 8-byte data segment, and the ids run from 100 to 106.
    for (const auto& cdb : opening) kernels[0].queueCommand(id++, cdb, {8});

    // Only device 0 had work, so only it is notified.
    EXPECT_EQ(at(0), (std::vector<bool>{true, false}));
    const auto answers = kernels[0].reap();
    ASSERT_EQ(answers.size(), opening.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].id, 100 + i);
        EXPECT_EQ(answers[i].status, 0x02);
        EXPECT_EQ(senseOf(answers[i]), (std::array<std::uint8_t, 3>{0x02, 0x3A, 0x00})) << "command " << i;
        // The sense uses fixed format 0x70 with 10 more bytes after byte 7, 18 in all.
        EXPECT_EQ(answers[i].sense[0], 0x70);
        EXPECT_EQ(answers[i].sense[7], 10);
    }
    // No command reached the emulated drive.
    EXPECT_TRUE(emulator->trace().empty());
    EXPECT_EQ(server->emptyDriveAnswers(), opening.size());
}

// The commit queued first holds up only itself. The 0x5A block behind it is answered at time 0,
// and the commit's answer waits its 20000 ms.
TEST_F(Served, ALongCommitIsParkedWhileOtherCommandsAreAnsweredOutOfOrder) {
    start();
    kernels[0].queueCommand(1, Commit, {});
    kernels[0].queueCommand(2, {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 0x80, 0}, {0x80});
    kernels[1].queueCommand(3, Inquiry, {20, 16});  // the other drive, its data in two segments

    EXPECT_EQ(at(0), (std::vector<bool>{true, false}));
    auto first = kernels[0].reap();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].id, 2) << "the commit holds up nothing";

    // At 1 ms the other device answers its INQUIRY. The 36 bytes are split 20 and 16 over the two
    // segments, and both parts match the emulator's inquiry data.
    EXPECT_EQ(at(1), (std::vector<bool>{false, true}));
    const auto other = kernels[1].reap();
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].id, 3);
    EXPECT_EQ(other[0].status, 0x00);
    const auto inquiry = emulator->inquiryData(0, 2);
    ASSERT_TRUE(inquiry);
    EXPECT_EQ(std::memcmp(kernels[1].bytes() + kernels[1].segmentStarts[0], inquiry->data(), 20), 0);
    EXPECT_EQ(std::memcmp(kernels[1].bytes() + kernels[1].segmentStarts[1], inquiry->data() + 20, 16), 0);

    // The next event is the commit's end, 20000 ms after it started at 0.
    EXPECT_EQ(server->nextEventMs(), 20000u);
    // One millisecond early, nothing is answered and the commit stays parked.
    EXPECT_EQ(at(19999), (std::vector<bool>{false, false}));
    EXPECT_TRUE(kernels[0].reap().empty());
    EXPECT_EQ(server->parkedCommands(), 1u);
    EXPECT_EQ(at(20000), (std::vector<bool>{true, false}));
    const auto commit = kernels[0].reap();
    ASSERT_EQ(commit.size(), 1u);
    EXPECT_EQ(commit[0].id, 1);
    EXPECT_EQ(commit[0].status, 0x00);
    EXPECT_EQ(server->parkedCommands(), 0u);

    // Then the reload: UNIT ATTENTION with its sense, as the drive reports it.
    kernels[0].queueCommand(4, TestUnitReady, {});
    at(20001);
    at(20002);
    const auto reload = kernels[0].reap();
    ASSERT_EQ(reload.size(), 1u);
    EXPECT_EQ(reload[0].status, 0x02);
    EXPECT_EQ(senseOf(reload[0]), (std::array<std::uint8_t, 3>{0x06, 0x29, 0x00}));
}

TEST_F(Served, BlockDataInSegmentsLandsInTheFlashAndTheDrivesRefusalCarriesItsSense) {
    // The fault refuses one block write. As the answers below show, it is the second one here.
    config.drives[0].faults.push_back(sim::Fault{.kind = sim::FaultKind::RejectBlock, .at = 2, .times = 1, .cdbPrefix = {}, .sense = {}, .durationMs = 0});
    start();
    std::vector<std::uint8_t> data(0x8000);
    // The pattern i*7, cut to 8 bits, differs between neighbouring bytes, so a misplaced segment
    // would not match.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    // Twelve bytes from the program: the target core keeps ten of a vendor-unique block.
    kernels[0].queueCommand(1, blockWrite(0x10000, 0x8000), {0x3000, 0x5000}, data);
    kernels[0].queueCommand(2, blockWrite(0x18000, 0x8000), {0x8000}, data);
    at(0);
    at(10);
    const auto answers = kernels[0].reap();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].status, 0x00);
    EXPECT_EQ(answers[1].status, 0x02);
    // The drive's refusal comes back with its own sense, 03/0C/00.
    EXPECT_EQ(senseOf(answers[1]), (std::array<std::uint8_t, 3>{0x03, 0x0C, 0x00}));
    const auto state = emulator->driveState(0, 1);
    ASSERT_TRUE(state);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), state->flash.begin() + 0x10000));
    // The refused block left the flash at 0x18000 as 0xFF, and blocksWritten counts only the first
    // write.
    EXPECT_EQ(state->flash[0x18000], 0xFF);
    EXPECT_EQ(state->blocksWritten, 1u);
}

// The drive knows each command's direction from its block; the kernel's entry does not carry it,
// and a command that moves no bytes (the probe asks for none) arrives without data segments.
TEST_F(Served, EachCommandReachesTheDriveWithTheDirectionOfItsCommandSet) {
    start();
    kernels[0].queueCommand(1, TestUnitReady, {});
    kernels[0].queueCommand(2, {0xF3, 0x0F, 0x00, 0, 0, 0, 0, 0, 0, 0}, {});        // probe: in, 0 bytes
    kernels[0].queueCommand(3, {0xF3, 0x0E, 0x02, 0, 0, 0, 0, 0, 0, 0}, {100, 28});  // vendor page: in
    kernels[0].queueCommand(4, {0xF3, 0x0F, 0x01, 0, 0, 0, 7, 0, 0x80, 0}, {128});  // page write: out
    kernels[0].queueCommand(5, Commit, {});                                         // none
    at(0);
    // 30000 ms is past the 20000 ms commit, so all five commands are answered.
    at(30000);
    const auto answers = kernels[0].reap();
    ASSERT_EQ(answers.size(), 5u);
    for (const KernelAnswer& answer : answers) {
        EXPECT_EQ(answer.status, 0x00) << "command " << answer.id << " sense " << int(answer.sense[2]) << "/"
                                       << int(answer.sense[12]);
    }
}

TEST_F(Served, ACommandTheDriveNeverAnswersWaitsForTheKernelsAbort) {
    // NeverBack leaves one command without an answer. A commitMs of 100 lets the first commit end
    // at 100.
    config.drives[0].faults.push_back(sim::Fault{.kind = sim::FaultKind::NeverBack, .at = 1, .times = 1, .cdbPrefix = {}, .sense = {}, .durationMs = 0});
    config.drives[0].commitMs = 100;
    start();
    kernels[0].queueCommand(1, Commit, {});
    at(0);
    at(100);
    ASSERT_EQ(kernels[0].reap().size(), 1u);

    kernels[0].queueCommand(2, TestUnitReady, {});
    kernels[0].queueCommand(3, Inquiry, {36});
    at(200);
    // Past the drive's own time-out: still no answer, only the kernel ends these commands.
    at(200 + 31000);
    EXPECT_TRUE(kernels[0].reap().empty());
    EXPECT_EQ(server->parkedCommands(), 2u);

    kernels[0].queueTaskManagement(TINDRA_TCMU_TMR_ABORT_TASK, {2});
    // The abort answers command 2 with TASK ABORTED and notifies device 0. Command 3 stays parked.
    EXPECT_EQ(at(40000), (std::vector<bool>{true, false}));
    const auto aborted = kernels[0].reap();
    ASSERT_EQ(aborted.size(), 1u);
    EXPECT_EQ(aborted[0].id, 2);
    EXPECT_EQ(aborted[0].status, 0x40);  // TASK ABORTED
    EXPECT_EQ(server->parkedCommands(), 1u);
    EXPECT_EQ(server->abortedCommands(), 1u);
    // An abort naming a command already ended changes nothing.
    kernels[0].queueTaskManagement(TINDRA_TCMU_TMR_ABORT_TASK, {2});
    at(40001);
    EXPECT_TRUE(kernels[0].reap().empty());
}

// Aborting the commit at 5000 ms answers it at once while the drive keeps working. When the commit
// ends at 20000, its answer is not sent again, so only command 2 comes back.
TEST_F(Served, AnAbortDuringALongCommitAnswersAtOnceAndTheCommitsEndIsNotAnsweredTwice) {
    start();
    kernels[0].queueCommand(1, Commit, {});
    at(0);
    kernels[0].queueTaskManagement(TINDRA_TCMU_TMR_ABORT_TASK, {1});
    at(5000);
    const auto aborted = kernels[0].reap();
    ASSERT_EQ(aborted.size(), 1u);
    EXPECT_EQ(aborted[0].status, 0x40);
    EXPECT_EQ(server->parkedCommands(), 1u) << "the drive still works on it";

    kernels[0].queueCommand(2, TestUnitReady, {});
    at(20000);
    at(20001);
    const auto after = kernels[0].reap();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].id, 2);
    EXPECT_EQ(server->parkedCommands(), 0u);
    // The drive ran the commit to its end exactly once.
    EXPECT_EQ(emulator->driveState(0, 1)->commits, 1u) << "the drive finished the commit on its own";
}

}  // namespace
}  // namespace tindra::tcmu

namespace tindra::tcmu {
namespace {

// The drive sends what the block asks for; the kernel learns how much of its buffer that filled.
TEST_F(Served, AnAnswerShorterThanTheBufferCarriesTheLengthRead) {
    start();
    // The drive sends 36 bytes into a 96-byte buffer, so a read length of 36 is set.
    kernels[0].queueCommand(1, {0x12, 0, 0, 0, 36, 0}, {96});       // INQUIRY of 36 into 96 bytes
    kernels[0].queueCommand(2, {0x12, 1, 0, 0, 0xFF, 0}, {255});    // the pages of vital product data
    kernels[0].queueCommand(3, {0x03, 0, 0, 0, 18, 0}, {18});       // REQUEST SENSE, all of it
    at(0);
    at(10);
    const auto answers = kernels[0].reap();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].status, 0x00);
    EXPECT_TRUE(answers[0].readLengthSet);
    EXPECT_EQ(answers[0].readLength, 36u);
    EXPECT_TRUE(answers[1].readLengthSet);
    // The vital product data request filled 5 of its 255 bytes.
    EXPECT_EQ(answers[1].readLength, 5u);
    EXPECT_EQ(answers[2].status, 0x00);
    // REQUEST SENSE filled all 18 bytes of its buffer, so no read length is set.
    EXPECT_FALSE(answers[2].readLengthSet);
}

}  // namespace
}  // namespace tindra::tcmu
