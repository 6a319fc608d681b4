// --check and --yes end to end against the emulated drives: the report front-end and the
// rule-answering one over the same scan and run. The check's trace holds nothing that writes; the
// unattended run skips by rule, goes on with the next drive, never restarts unasked and tells a
// script in its JSON document which drive ended how.
#include "UnattendedFixture.h"

namespace tindra::scenarios {
namespace {

// The image is KA31. Drives: to update, at the same version, of another line, with a damaged key
// field, newer than the image, and one of another vendor (no vendor commands).
TEST_F(Unattended, CheckReportsEveryDrivesActionAndWritesNothing) {
    useFamily("A");
    addDrive(0);
    addDrive(1).revision = "KA31";
    addDrive(2).revision = "XA00";
    addDrive(3).setKeyField({0x12, 0xED, 0x34, 0xCB, 0x56, 0x00});
    addDrive(4).revision = "KA32";
    sim::DriveConfig& otherVendor = addDrive(5);
    otherVendor.vendor = "OTHERCO";
    otherVendor.vendorCommands = false;
    const auto pageBefore = config.drives[3].page7;

    EXPECT_EQ(start({"--check"}), 0);
    EXPECT_TRUE(traceWritesNothing());
    EXPECT_TRUE(started->drive.RefusedRequests.empty());
    for (std::uint8_t target = 0; target < 6; ++target) {
        EXPECT_EQ(driveState(target).blocksWritten, 0u) << "drive " << int(target);
    }
    EXPECT_EQ(driveState(3).page7, pageBefore) << "the damaged key field stays as it is";

    EXPECT_EQ(report(0).plan, DrivePlan::Update);
    EXPECT_EQ(report(1).plan, DrivePlan::AskSameVersion);
    EXPECT_EQ(report(2).plan, DrivePlan::Refuse);
    EXPECT_EQ(report(2).reason, "the drive's firmware is of another line");
    EXPECT_EQ(report(3).plan, DrivePlan::Update);
    EXPECT_EQ(report(3).keyField, "would be repaired");
    EXPECT_EQ(report(4).plan, DrivePlan::AskOlder);
    EXPECT_EQ(report(5).plan, DrivePlan::Refuse);
    EXPECT_FALSE(report(5).vendorCommands);

    const std::string& text = system.console;
    for (const char* action : {"an update would update from KA00 to KA31", "ask about installing the same version",
                               "refuse: the drive's firmware is of another line",
                               "repair the key field first, then update from KA00 to KA31",
                               "ask about installing an older version",
                               "refuse: the drive does not answer the vendor information read"}) {
        EXPECT_NE(text.find(action), std::string::npos) << action << "\n" << text;
    }
    EXPECT_EQ(system.callsStartingWith("restart").size(), 0u);
}

TEST_F(Unattended, CheckWithADriveInBootStateSaysItWouldBeFlashedWithoutChecks) {
    useFamily("A");
    addDrive(0);
    addDrive(1).firmwareState = sim::FirmwareState::Boot;

    EXPECT_EQ(start({"--check", "--json"}), 0);
    EXPECT_TRUE(traceWritesNothing());
    EXPECT_EQ(report(1).plan, DrivePlan::FlashWithoutChecks);
    EXPECT_TRUE(report(1).bootState);
    EXPECT_NE(system.errorConsole.find("flashed without the checks"), std::string::npos)
        << "with the document on stdout the report goes to stderr";
    EXPECT_NE(system.console.find("\"action\":\"flash-without-checks\""), std::string::npos) << system.console;
    EXPECT_EQ(system.console.find("Drive 0:"), std::string::npos) << "stdout holds the document only";
}

// Three queued drives: an older image for target 0, the same version on 1, an update for 2. The run
// takes 2 first.
struct RuleCase {
    const char* name;
    std::vector<std::string> options;
    std::vector<DriveOutcome> outcomes;  // by target
};

class UnattendedRules : public Unattended, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(UnattendedRules, SkipsByRuleAndGoesOn) {
    useFamily("A");
    addDrive(0).revision = "KA32";
    addDrive(1).revision = "KA31";
    addDrive(2);
    std::vector<std::string> options{"--yes", "--json"};
    options.insert(options.end(), GetParam().options.begin(), GetParam().options.end());

    EXPECT_EQ(start(options), 0);
    for (std::uint8_t target = 0; target < 3; ++target) {
        const bool updated = GetParam().outcomes[target] == DriveOutcome::Updated;
        EXPECT_EQ(report(target).outcome, GetParam().outcomes[target]) << "drive " << int(target);
        EXPECT_EQ(driveState(target).blocksWritten, updated ? 52u : 0u) << "drive " << int(target);
        EXPECT_EQ(report(target).revisionAfter, updated ? "KA31" : "");
    }
    EXPECT_TRUE(system.callsStartingWith("restart").empty()) << "no restart without --restart";
    EXPECT_EQ(system.console.rfind("{\"schema\":\"tindra-result/1\"", 0), 0u) << system.console;
    EXPECT_NE(system.console.find("\"exitStatus\":0}"), std::string::npos);
    EXPECT_NE(system.errorConsole.find("tindra: " + std::string(MessageSameImage)), std::string::npos)
        << "every box goes to stderr";
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnattendedRules,
    ::testing::Values(
        RuleCase{"NoAllowOption", {}, {DriveOutcome::SkippedByRule, DriveOutcome::SkippedByRule, DriveOutcome::Updated}},
        RuleCase{"AllowReinstall", {"--allow-reinstall"},
                 {DriveOutcome::SkippedByRule, DriveOutcome::Updated, DriveOutcome::Updated}},
        RuleCase{"AllowOlder", {"--allow-older"}, {DriveOutcome::Updated, DriveOutcome::SkippedByRule, DriveOutcome::Updated}}),
    CaseName());

TEST_F(Unattended, RestartOnlyWhenAskedFor) {
    useFamily("A");
    addDrive(0);
    EXPECT_EQ(start({"--yes", "--restart"}), 0);
    EXPECT_EQ(report(0).outcome, DriveOutcome::Updated);
    EXPECT_EQ(system.callsStartingWith("restart").size(), 1u);
}

// A low battery stops the unattended run as it stops the window's, unless the override comes too.
TEST_F(Unattended, ALowBatteryIsRefusedBeforeAnythingIsWritten) {
    useFamily("A");
    addDrive(0);
    system.power = {PowerSource::Battery, 5.0};
    EXPECT_EQ(start({"--yes"}), 1);
    EXPECT_EQ(report(0).outcome, DriveOutcome::None) << "listed as not attempted";
    EXPECT_TRUE(traceWritesNothing());
    EXPECT_NE(system.errorConsole.find("battery with 5 % left"), std::string::npos) << system.errorConsole;
}

TEST_F(Unattended, ALowBatteryWithTheOverrideIsUpdated) {
    useFamily("A");
    addDrive(0);
    system.power = {PowerSource::Battery, 5.0};
    EXPECT_EQ(start({"--yes", "--ignore-power"}), 0);
    EXPECT_EQ(report(0).outcome, DriveOutcome::Updated);
}

TEST_F(Unattended, EverythingSkippedEndsWithoutTheRestartQuestion) {
    useFamily("A");
    addDrive(0).revision = "KA31";
    EXPECT_EQ(start({"--yes", "--restart"}), 0);
    EXPECT_EQ(report(0).outcome, DriveOutcome::SkippedByRule);
    EXPECT_TRUE(system.callsStartingWith("restart").empty());
    EXPECT_EQ(system.errorConsole.find(MessageUpdateSuccessful), std::string::npos);
}

// The commit of the first drive the run takes (target 1) fails: its firmware is in doubt, the run
// ends and the other drive is not attempted.
TEST_F(Unattended, AFailedCommitEndsWithFiveAndNamesTheDrive) {
    useFamily("A");
    addDrive(0);
    addDrive(1).faults.push_back(commandFails({0xF3, 0x0F, 0x80}));
    EXPECT_EQ(start({"--yes", "--json=result.json"}), 5);
    EXPECT_EQ(report(1).outcome, DriveOutcome::InDoubt);
    EXPECT_EQ(report(0).outcome, DriveOutcome::None);
    EXPECT_EQ(report(1).message, MessageError972);
    const std::string& document = system.files["result.json"];
    EXPECT_NE(document.find("\"address\":\"0:1\""), std::string::npos) << document;
    EXPECT_NE(document.find("\"outcome\":\"in-doubt\""), std::string::npos) << document;
    EXPECT_NE(document.find("\"outcome\":\"not-attempted\""), std::string::npos) << document;
    EXPECT_NE(document.find("\"exitStatus\":5}"), std::string::npos) << document;
    EXPECT_TRUE(system.console.empty()) << "the document went to the file";
}

// Progress goes to the error stream as lines only when a person may be watching it there: a few
// lines per step (the status, then each tenth of the bar), never one per block or second.
std::size_t occurrencesIn(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST_F(Unattended, ProgressLinesGoToATerminal) {
    useFamily("A");
    addDrive(0);
    system.errorConsoleOnTerminal = true;
    ASSERT_EQ(start({"--yes"}), 0);
    const std::string& errors = system.errorConsole;
    std::size_t from = errors.find("tindra: Upload...\n");
    ASSERT_NE(from, std::string::npos) << errors;
    // The blocks in tenths (6 of 52 passes the first), then the commit and its seconds.
    for (const char* step : {"tindra: progress 6/52\n", "tindra: progress 52/52\n", "tindra: Update...\n",
                             "tindra: Reload\n", "tindra: Update Successful\n"}) {
        const std::size_t at = errors.find(step, from);
        EXPECT_NE(at, std::string::npos) << step << " in order in\n" << errors;
        if (at != std::string::npos) from = at;
    }
    EXPECT_EQ(occurrencesIn(errors, "tindra: progress 3/52"), 0u) << "one line a tenth, not a block";
    EXPECT_LE(occurrencesIn(errors, "tindra: progress "), 40u) << errors;
}

TEST_F(Unattended, NoProgressLinesToAPipeOrAFile) {
    useFamily("A");
    addDrive(0);
    system.errorConsoleOnTerminal = false;
    ASSERT_EQ(start({"--yes"}), 0);
    EXPECT_EQ(report(0).outcome, DriveOutcome::Updated);
    EXPECT_EQ(occurrencesIn(system.errorConsole, "tindra: progress "), 0u) << system.errorConsole;
    EXPECT_EQ(occurrencesIn(system.errorConsole, "tindra: Upload..."), 0u) << system.errorConsole;
}

}  // namespace
}  // namespace tindra::scenarios
