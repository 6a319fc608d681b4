// The ring logic against a mailbox laid out in memory as the kernel lays it out.
#include <gtest/gtest.h>

#include "CommandRing.h"
#include "KernelRing.h"

namespace tindra::tcmu {
namespace {

using test::KernelRing;

// take() reads each command block at the length of its opcode's group: 6 bytes for 0x12 and 0x00,
// and 10 for the 0xF3 block.
TEST(CommandRing, TakesCommandBlocksAtTheLengthOfTheirGroupAndTheirDataSegments) {
    KernelRing kernel;
    kernel.queueCommand(7, {0x12, 0, 0, 0, 36, 0}, {36});
    // A vendor-unique block: the target core keeps 10 bytes of it.
    kernel.queueCommand(8, {0xF3, 0x0F, 0x82, 0, 1, 2, 3, 0x80, 0, 0}, {0x4000, 0x4000});
    kernel.queueCommand(9, {0x00, 0, 0, 0, 0, 0}, {});
    CommandRing ring(kernel.map());
    ASSERT_TRUE(ring.valid()) << ring.problem();

    std::vector<RingCommand> commands;
    std::vector<RingTaskManagement> management;
    ring.take(commands, management);

    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].id, 7);
    EXPECT_EQ(commands[0].cdb, (std::vector<std::uint8_t>{0x12, 0, 0, 0, 36, 0}));
    EXPECT_EQ(commands[0].dataLength, 36u);
    EXPECT_EQ(commands[1].cdb.size(), 10u);
    ASSERT_EQ(commands[1].data.size(), 2u);
    // segmentStarts numbers segments across all queued commands: command 7 has index 0, and
    // command 8 has indices 1 and 2.
    EXPECT_EQ(commands[1].data[1].offset, kernel.segmentStarts[2]);
    // dataLength sums the segments: 0x4000 + 0x4000 = 0x8000.
    EXPECT_EQ(commands[1].dataLength, 0x8000u);
    EXPECT_TRUE(commands[2].data.empty());
    EXPECT_TRUE(management.empty());
    // All three stay unanswered until answer() is called for them.
    EXPECT_EQ(ring.unanswered(), 3u);

    // Nothing new: nothing taken twice.
    commands.clear();
    ring.take(commands, management);
    EXPECT_TRUE(commands.empty());
}

// Answers go into ring entries in the order the commands were taken, whatever id they carry.
// Answering 2 first fills the first entry with id 2.
TEST(CommandRing, AnswersInAnyOrderFillTheOldestEntriesWithTheAnsweredIds) {
    KernelRing kernel;
    kernel.queueCommand(1, {0xF3, 0x0F, 0x80, 0, 0, 0, 0, 0, 0, 0}, {});
    kernel.queueCommand(2, {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 0x20, 0}, {32});
    CommandRing ring(kernel.map());
    std::vector<RingCommand> commands;
    std::vector<RingTaskManagement> management;
    ring.take(commands, management);

    std::vector<std::uint8_t> sense(18, 0);
    sense[0] = 0x70;
    sense[2] = 0x02;
    sense[12] = 0x3A;
    // A std::nullopt read length leaves the read-length flag off in the entry.
    ASSERT_TRUE(ring.answer(2, {0x02, sense, std::nullopt}));
    auto answers = kernel.reap();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].id, 2);
    EXPECT_EQ(answers[0].status, 0x02);
    EXPECT_FALSE(answers[0].readLengthSet) << "stale flags of the request must not survive";
    EXPECT_EQ(answers[0].sense, sense);

    // A read length of 0 is still set, unlike the missing one above.
    ASSERT_TRUE(ring.answer(1, {0x00, {}, 0u}));
    answers = kernel.reap();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].id, 1);
    EXPECT_EQ(answers[0].status, 0x00);
    EXPECT_TRUE(answers[0].readLengthSet);
    EXPECT_EQ(answers[0].readLength, 0u);
    EXPECT_EQ(answers[0].sense, std::vector<std::uint8_t>(18, 0)) << "the request's bytes are cleared";

    // Only two commands were taken, so a third answer has no entry and is refused.
    EXPECT_FALSE(ring.answer(3, {})) << "more answers than commands taken";
}

TEST(CommandRing, PassesOverPaddingAtTheRingsEndAndTakesAbortsNamingCommands) {
    // A 512-byte ring: twenty rounds of one command and one abort each must wrap past its end.
    KernelRing kernel(512);
    CommandRing ring(kernel.map());
    std::vector<RingCommand> commands;
    std::vector<RingTaskManagement> management;
    // Round after round, so that entries wrap around the 512-byte ring behind padding.
    for (std::uint16_t round = 0; round < 20; ++round) {
        kernel.queueCommand(round, {0x00, 0, 0, 0, 0, 0}, {});
        // The abort names the round's command and 999, an id never queued. take() reports both ids
        // as given.
        kernel.queueTaskManagement(TINDRA_TCMU_TMR_ABORT_TASK, {round, 999});
        commands.clear();
        management.clear();
        ring.take(commands, management);
        ASSERT_TRUE(ring.valid()) << ring.problem();
        ASSERT_EQ(commands.size(), 1u) << "round " << round;
        EXPECT_EQ(commands[0].id, round);
        ASSERT_EQ(management.size(), 1u);
        EXPECT_EQ(management[0].function, TINDRA_TCMU_TMR_ABORT_TASK);
        EXPECT_EQ(management[0].commandIds, (std::vector<std::uint16_t>{round, 999}));
        // Each round answers its command, which frees its entry for the next wrap.
        ASSERT_TRUE(ring.answer(round, {}));
        const auto answers = kernel.reap();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].id, round);
    }
}

TEST(CommandRing, DataGoesBothWaysThroughTheSegments) {
    KernelRing kernel;
    std::vector<std::uint8_t> out(100);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i);
    // 100 bytes go out split 60 and 40, and gather joins them back in order.
    kernel.queueCommand(1, {0x3B, 6, 0, 0, 0, 0, 0, 0, 100, 0}, {60, 40}, out);
    kernel.queueCommand(2, {0x12, 0, 0, 0, 36, 0}, {20, 16});
    CommandRing ring(kernel.map());
    std::vector<RingCommand> commands;
    std::vector<RingTaskManagement> management;
    ring.take(commands, management);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(ring.gather(commands[0]), out);

    const std::vector<std::uint8_t> in(40, 0xAB);  // four bytes more than the segments hold
    // scatter stops at the 36 bytes the segments hold (20 + 16) and returns that count.
    EXPECT_EQ(ring.scatter(commands[1], in), 36u);
    // segmentStarts[3] is command 2's second segment, counted after command 1's two segments and
    // command 2's first. Its last byte, at offset 15, is written.
    EXPECT_EQ(kernel.bytes()[kernel.segmentStarts[3] + 15], 0xAB);
    EXPECT_EQ(kernel.bytes()[kernel.segmentStarts[3] + 16], 0x00) << "nothing written beyond the segment";
}

// Pairs a test name with a function that corrupts the queued ring before CommandRing maps it.
struct BrokenCase {
    const char* name;
    void (*damage)(KernelRing&);
};

class BrokenRing : public ::testing::TestWithParam<BrokenCase> {};

// The ring is built after the damage. take() must mark it invalid, give a problem text and take
// nothing.
TEST_P(BrokenRing, IsReportedAndNothingIsTaken) {
    KernelRing kernel;
    kernel.queueCommand(1, {0x12, 0, 0, 0, 36, 0}, {36});
    GetParam().damage(kernel);
    CommandRing ring(kernel.map());
    std::vector<RingCommand> commands;
    std::vector<RingTaskManagement> management;
    ring.take(commands, management);
    EXPECT_FALSE(ring.valid());
    EXPECT_FALSE(ring.problem().empty());
    EXPECT_TRUE(commands.empty());
}

// Offset of the first entry, where the one INQUIRY was queued.
constexpr std::uint64_t Entry = KernelRing::RingOffset;

// The entry's first 32-bit word holds the length ORed with the opcode. Writing TINDRA_TCMU_OP_CMD
// alone gives length 0, while 64 and 8192 give lengths too short for an answer or past the ring.
// The other cases set a segment address to 1<<40, a segment length to ~0 so that offset plus
// length wraps, the segment count to 1000, the command block offset to ~0, the head to 4097 and
// the ring size to 1<<30.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenRing,
    ::testing::Values(
        BrokenCase{"ZeroLengthEntry", [](KernelRing& k) { k.put32(Entry, TINDRA_TCMU_OP_CMD); }},
        BrokenCase{"EntryTooShortForItsAnswer", [](KernelRing& k) { k.put32(Entry, 64 | TINDRA_TCMU_OP_CMD); }},
        BrokenCase{"EntryBeyondTheRing", [](KernelRing& k) { k.put32(Entry, 8192 | TINDRA_TCMU_OP_CMD); }},
        BrokenCase{"SegmentOutsideTheMap", [](KernelRing& k) { k.put64(Entry + TINDRA_TCMU_REQ_IOV, 1ull << 40); }},
        BrokenCase{"SegmentLengthWraps", [](KernelRing& k) { k.put64(Entry + TINDRA_TCMU_REQ_IOV + 8, ~0ull); }},
        BrokenCase{"MoreSegmentsThanTheEntryHolds", [](KernelRing& k) { k.put32(Entry + TINDRA_TCMU_REQ_IOV_CNT, 1000); }},
        BrokenCase{"CommandBlockOutsideTheMap", [](KernelRing& k) { k.put64(Entry + TINDRA_TCMU_REQ_CDB_OFF, ~0ull); }},
        BrokenCase{"HeadOutsideTheRing", [](KernelRing& k) { k.put32(TINDRA_TCMU_MB_CMD_HEAD, 4097); }},
        BrokenCase{"RingOutsideTheMap", [](KernelRing& k) { k.put32(TINDRA_TCMU_MB_CMDR_SIZE, 1u << 30); }}),
    [](const ::testing::TestParamInfo<BrokenCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tindra::tcmu
