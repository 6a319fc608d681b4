// The hold on sleep and shutdown around the update run: taken when the run starts on its drives,
// before any of them is touched, and given back on every way out (the end of the run before the
// restart question, each stop, Error 972), never while a drive still gets commands.
#include "ScenarioFixture.h"

namespace tindra::scenarios {
namespace {

using Setup = void (*)(Scenario&, sim::DriveConfig&);

struct PathCase {
    const char* name;
    Setup setup;
    const char* lastMessage;
};

class Paths : public Scenario, public ::testing::WithParamInterface<PathCase> {
protected:
    // The execute requests of the trace before `count` entries, as command blocks.
    Strings commandsAmongFirst(std::size_t count) const {
        Strings blocks;
        const auto trace = emulator->trace();
        for (std::size_t i = 0; i < count && i < trace.size(); ++i) {
            if (!trace[i].cdb.empty()) blocks.push_back(trace[i].cdbHex());
        }
        return blocks;
    }
};

TEST_P(Paths, HoldTakenBeforeTheRunAndGivenBackOnTheWayOut) {
    useFamily("A");
    auto& drive = addDrive(0);
    drive.reloadMs = 0;
    GetParam().setup(*this, drive);
    const std::string listed = "NORLO   DVD-RW " + set.profile.TargetModel + "  " + drive.revision;

    std::optional<std::size_t> tracedAtHold, tracedAtRelease, messagesAtRelease;
    system.onShutdownHold = [&] { tracedAtHold = emulator->trace().size(); };
    system.onShutdownRelease = [&] {
        tracedAtRelease = emulator->trace().size();
        messagesAtRelease = ui.messages.size();
    };
    run();

    ASSERT_EQ(ui.messages.back().text, GetParam().lastMessage);
    const Strings holds = system.callsStartingWith("hold shutdown: ");
    ASSERT_EQ(holds.size(), 1u);
    EXPECT_EQ(holds[0], "hold shutdown: Replacing the firmware of " + listed + "; a drive that loses power now may not start again");
    EXPECT_EQ(system.callsStartingWith("release shutdown hold").size(), 1u);
    EXPECT_FALSE(system.shutdownHeld);
    ASSERT_TRUE(tracedAtHold && tracedAtRelease);
    // Taken when the scan was over and before the run's first command.
    EXPECT_EQ(commandsAmongFirst(*tracedAtHold), scanCommands());
    // Given back after the drive's last command.
    EXPECT_EQ(*tracedAtRelease, emulator->trace().size());
    if (GetParam().lastMessage == std::string(MessageUpdateSuccessful)) {
        // Before the restart question is asked, so before any restart.
        EXPECT_EQ(*messagesAtRelease, ui.messages.size() - 1);
    } else {
        // A stop gives it back once its message has been answered and the run has ended.
        EXPECT_EQ(*messagesAtRelease, ui.messages.size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryWayOut, Paths,
    ::testing::Values(
        PathCase{"SuccessNoRestart", [](Scenario& s, sim::DriveConfig&) {
                     s.ui.answer(MessageAnswer::Yes);
                     s.ui.answer(MessageAnswer::No);
                 },
                 MessageUpdateSuccessful},
        PathCase{"SuccessRestart", [](Scenario&, sim::DriveConfig&) {}, MessageUpdateSuccessful},
        PathCase{"BlockRejected", [](Scenario&, sim::DriveConfig& d) { d.faults.push_back(faultOn(sim::FaultKind::RejectBlock, 3)); },
                 MessageError911},
        PathCase{"CommitFails", [](Scenario&, sim::DriveConfig& d) { d.faults.push_back(faultOn(sim::FaultKind::CommitFails)); },
                 MessageError972},
        PathCase{"PageLetterNotAccepted", [](Scenario&, sim::DriveConfig& d) { d.page7[7] = 'Q'; }, MessagePageLetterMismatch},
        PathCase{"SameVersionNo",
                 [](Scenario& s, sim::DriveConfig& d) {
                     d.revision = "KA31";
                     s.ui.answer(MessageAnswer::Yes);
                     s.ui.answer(MessageAnswer::No);
                 },
                 MessageSameImage},
        PathCase{"UnitAttentionForever",
                 [](Scenario&, sim::DriveConfig& d) { d.faults.push_back(faultOn(sim::FaultKind::UnitAttentionForever)); },
                 MessageFlashMayError},
        PathCase{"NoInquiryAnswerAfterUpload",
                 [](Scenario&, sim::DriveConfig& d) { d.faults.push_back(faultOn(sim::FaultKind::InquiryStops, 4)); },
                 MessageFlashMayError}),
    CaseName());

TEST_F(Scenario, RestartRequestedOnlyAfterTheHoldIsGivenBack) {
    useFamily("A");
    addDrive(0).reloadMs = 0;
    EXPECT_EQ(run(), 0);
    const auto& calls = system.calls;
    const auto release = std::find(calls.begin(), calls.end(), "release shutdown hold");
    const auto restart = std::find(calls.begin(), calls.end(), "restart");
    ASSERT_NE(restart, calls.end());
    EXPECT_LT(release, restart);
}

TEST_F(Scenario, EmptyQueueTakesNoHold) {
    useFamily("A");
    addDrive(0).setKey(0x01, 0x02, 0x03);  // a key of no section: nothing is queued
    run();
    EXPECT_EQ(messageTexts().back(), MessageDeviceDoesNotMatch);
    EXPECT_TRUE(system.callsStartingWith("hold shutdown").empty());
}

TEST_F(Scenario, TwoDrivesAreNamedInOneHold) {
    useFamily("A");
    addDrive(0).reloadMs = 0;
    auto& second = addDrive(1);
    second.reloadMs = 0;
    second.revision[3] = '1';
    const std::string listed = "NORLO   DVD-RW " + set.profile.TargetModel + "  " + set.profile.revision.substr(0, 2);
    EXPECT_EQ(run(), 0);
    // In the order of the queue, as the scan found them.
    EXPECT_EQ(system.callsStartingWith("hold shutdown: "),
              Strings{"hold shutdown: Replacing the firmware of " + listed + "00, " + listed +
                      "01; a drive that loses power now may not start again"});
    EXPECT_EQ(system.callsStartingWith("release shutdown hold").size(), 1u);
}

// A machine that offers no hold runs the same update.
TEST_F(Scenario, NoHoldOfferedChangesNothing) {
    useFamily("A");
    addDrive(0).reloadMs = 0;
    system.shutdownHoldOffered = false;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(messageTexts(), (Strings{MessageAdministrator, MessageUpdateSuccessful}));
    EXPECT_EQ(driveState(0).revision, set.profile.revision);
    EXPECT_EQ(system.callsStartingWith("restart").size(), 1u);
}

}  // namespace
}  // namespace tindra::scenarios
