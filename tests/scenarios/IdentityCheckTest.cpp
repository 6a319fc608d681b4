// The run's identity checks end to end: the questions before a downgrade or a re-flash of the same
// version, answered No (the run stops, the close box comes back) and Yes (the drive is updated), and
// a drive whose INQUIRY fails in the scan refused rather than judged by another drive's letters.
#include "ScenarioFixture.h"

namespace tindra::scenarios {
namespace {

constexpr unsigned Block = 0x8000;

Strings updated() {
    return scanCommands() + runPrologue() + blocks(0, 52, Block) +
           Strings{cdb::commit(0), cdb::testUnitReady(), cdb::inquiry()};
}
// Declined: the identity and the page letter were checked, nothing was written.
Strings stoppedBeforeUpload() { return scanCommands() + Strings{cdb::inquiry(), cdb::readPage()}; }

// The image is KA31: line KA, version 31.
struct VersionCase {
    const char* name;
    std::string driveRevision;
    std::vector<MessageAnswer> answers;  // after the administrator question
    std::vector<MessageBoxRequest> messages;
    Strings (*commands)();
};

class VersionQuestion : public Scenario, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionQuestion, AnswerDecides) {
    const VersionCase& c = GetParam();
    useFamily("A");
    addDrive(0).revision = c.driveRevision;
    ui.answer(MessageAnswer::Yes);
    for (MessageAnswer a : c.answers) ui.answer(a);

    EXPECT_EQ(run(), 0);
    EXPECT_EQ(program.update.ImageVersion, 31);
    EXPECT_EQ(ui.messages, c.messages);
    EXPECT_EQ(commands(0), c.commands());
    const bool stopped = ui.messages.back() != restartQuestion();
    EXPECT_EQ(driveState(0).blocksWritten, stopped ? 0u : 52u);
    if (stopped) {
        EXPECT_TRUE(form().borderIcons.systemMenu) << "a No puts the close box back";
    } else {
        EXPECT_TRUE(flashHolds(0, set.image, {{0, 0x1A0000}}));
    }
    EXPECT_TRUE(nothingSentAfterUnload());
}

INSTANTIATE_TEST_SUITE_P(
    Table, VersionQuestion,
    ::testing::Values(
        VersionCase{"OlderImageNo", "KA32", {MessageAnswer::No},
                    {administratorQuestion(), question(MessageOlderImage)}, stoppedBeforeUpload},
        VersionCase{"OlderImageYes", "KA32", {MessageAnswer::Yes, MessageAnswer::No},
                    {administratorQuestion(), question(MessageOlderImage), restartQuestion()}, updated},
        VersionCase{"SameVersionNo", "KA31", {MessageAnswer::No},
                    {administratorQuestion(), question(MessageSameImage)}, stoppedBeforeUpload},
        VersionCase{"SameVersionYes", "KA31", {MessageAnswer::Yes, MessageAnswer::No},
                    {administratorQuestion(), question(MessageSameImage), restartQuestion()}, updated},
        VersionCase{"NewerImageAsksNothing", "KA30", {MessageAnswer::No}, {administratorQuestion(), restartQuestion()},
                    updated},
        VersionCase{"OtherSecondLetterAsksNothing", "KB99", {MessageAnswer::No},
                    {administratorQuestion(), restartQuestion()}, updated}),
    CaseName());

// The second drive's INQUIRY of the queue pass fails: the scan judges no drive by the letters of
// the drive before it, so it refuses that drive and the run updates the first one only.
TEST_F(Scenario, ADriveWhoseInquiryFailsInTheScanIsNotQueued) {
    useFamily("A");
    addDrive(0);
    auto& other = addDrive(1);
    other.revision = "XA00";
    other.faults.push_back(commandFails({0x12}, 2));

    EXPECT_EQ(run(), 0);
    EXPECT_EQ(ui.messages, (std::vector<MessageBoxRequest>{administratorQuestion(), restartQuestion()}));
    EXPECT_EQ(commands(1), (Strings{cdb::inquiry(), cdb::probe(), cdb::readVendorInfo(), cdb::inquiry()}));
    EXPECT_EQ(commands(0), updated());
    EXPECT_EQ(driveState(1).blocksWritten, 0u);
    EXPECT_EQ(driveState(1).page7, other.page7);
    EXPECT_TRUE(nothingSentAfterUnload());
}

}  // namespace
}  // namespace tindra::scenarios
