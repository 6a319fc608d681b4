// The drive under update is held through the layer's hold entry point from before its first write
// until it has told its identity after the reload, and given back on every way out before the stop's message waits
// for the user. A refusal stops the run with the layer's reason before anything is written; a
// layer without the entry point, or one that does not know the drive, lets the update go on.
#include "ScenarioFixture.h"
#include "layer/DriveHold.h"
#include "support/JsonLine.h"

namespace tindra::scenarios {
namespace {

constexpr char RecordPath[] = "C:\\Tindra\\record.jsonl";

class DriveHold : public Scenario {
protected:
    // The execute requests among the first `traceSize` entries of the layer's trace.
    std::vector<std::string> commandsAmong(std::size_t traceSize) const {
        std::vector<std::string> found;
        const auto& trace = emulator->trace();
        for (std::size_t i = 0; i < traceSize && i < trace.size(); ++i) {
            if (trace[i].request == aspi::SC_EXEC_SCSI_CMD && !trace[i].cdb.empty()) found.push_back(trace[i].cdbHex());
        }
        return found;
    }
};

struct HoldCase {
    const char* name;
    std::vector<sim::Fault> faults;
    int exitStatus;
    const char* lastMessage;
};

class HeldUpdate : public DriveHold, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(HeldUpdate, HeldFromBeforeTheFirstWriteAndGivenBackBeforeTheLastMessage) {
    const HoldCase& c = GetParam();
    useFamily("A");
    auto& drive = addDrive(0);
    drive.reloadMs = 0;
    drive.faults = c.faults;
    holdAnswer = DriveHoldAnswer{aspi::HoldGranted, ""};
    ui.answer(MessageAnswer::Yes);  // administrator
    ui.answer(MessageAnswer::No);   // restart

    EXPECT_EQ(run(), c.exitStatus);
    EXPECT_EQ(ui.messages.back().text, c.lastMessage);
    ASSERT_EQ(holdCalls.size(), 2u);
    const HoldCall& taken = holdCalls[0];
    const HoldCall& givenBack = holdCalls[1];
    EXPECT_TRUE(taken.hold);
    EXPECT_FALSE(givenBack.hold);
    for (const HoldCall& call : holdCalls) {
        EXPECT_EQ(call.adapter, 0);
        EXPECT_EQ(call.target, 0);
        EXPECT_EQ(call.lun, 0);
    }
    EXPECT_EQ(commandsAmong(taken.traceSize), scanCommands()) << "held before the page is touched";
    // Given back before the box of the run's end (the restart question, or the stop) waits.
    EXPECT_EQ(givenBack.messagesShown, ui.messages.size() - 1);
    if (c.exitStatus == 0) {
        // After the reload wait and the identity read after it; nothing went to the drive after.
        const std::vector<std::string> held = commandsAmong(givenBack.traceSize);
        ASSERT_GE(held.size(), 2u);
        EXPECT_EQ(held[held.size() - 2], cdb::testUnitReady());
        EXPECT_EQ(held.back(), cdb::inquiry());
        EXPECT_EQ(commandsAmong(emulator->trace().size()), held);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, HeldUpdate,
    ::testing::Values(HoldCase{"Updated", {}, 0, MessageUpdateSuccessful},
                      HoldCase{"BlockRejected", {faultOn(sim::FaultKind::RejectBlock, 3)}, 1, MessageError911},
                      HoldCase{"CommitFails", {faultOn(sim::FaultKind::CommitFails)}, 5, MessageError972},
                      HoldCase{"NeverBack", {faultOn(sim::FaultKind::UnitAttentionForever)}, 1, MessageFlashMayError}),
    CaseName());

TEST_F(DriveHold, ARefusalStopsTheRunWithTheLayersReasonBeforeAnythingIsWritten) {
    useFamily("A");
    addDrive(0);
    holdAnswer = DriveHoldAnswer{aspi::HoldRefused, "/dev/sr0 is mounted on /media/disc"};
    ui.answer(MessageAnswer::Yes);  // administrator

    EXPECT_EQ(run(), 1);
    const auto& last = ui.messages.back();
    EXPECT_EQ(last.text,
              "The drive is in use: /dev/sr0 is mounted on /media/disc.\nUnmount it or close the program that uses "
              "it, then start the update again. Nothing was written to the drive.");
    EXPECT_EQ(last.icon, MessageIcon::None);
    EXPECT_EQ(commands(0), scanCommands()) << "nothing sent after the click";
    EXPECT_EQ(driveState(0).commits, 0u);
    ASSERT_EQ(holdCalls.size(), 1u) << "a drive never held is not given back";
    EXPECT_TRUE(form().borderIcons.systemMenu) << "close box back";
}

TEST_F(DriveHold, ADriveTheLayerDoesNotKnowIsUpdatedWithoutAHold) {
    useFamily("A");
    addDrive(0);
    holdAnswer = DriveHoldAnswer{aspi::HoldNoDrive, ""};
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::No);

    EXPECT_EQ(run(), 0);
    EXPECT_EQ(driveState(0).commits, 1u);
    EXPECT_EQ(holdCalls.size(), 1u) << "nothing to give back";
}

// What the layer could not do goes into the command record with its answers.
TEST_F(DriveHold, TheLayersNotesGoIntoTheCommandRecord) {
    system.environment["TINDRA_LOG"] = RecordPath;
    useFamily("A");
    addDrive(0);
    holdAnswer = DriveHoldAnswer{aspi::HoldGranted, "the media polling of sr0 was left on (Permission denied)"};
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::No);

    EXPECT_EQ(run(), 0);
    std::vector<test::JsonObject> holds;
    for (const auto& line : test::parseJsonLines(system.files.at(RecordPath))) {
        if (line.at("event") == "hold") holds.push_back(line);
    }
    ASSERT_EQ(holds.size(), 2u);
    EXPECT_EQ(holds[0].at("drive"), "0:0");
    EXPECT_EQ(holds[0].at("hold"), "true");
    EXPECT_EQ(holds[0].at("text"), "the media polling of sr0 was left on (Permission denied)");
    EXPECT_EQ(holds[1].at("hold"), "false");
    EXPECT_EQ(holds[1].at("code"), "0");
}

}  // namespace
}  // namespace tindra::scenarios
