// One plan per drive: the decisions before the first write (identity, model in boot state, firmware
// line, version, page letter, key and section) are made by the scan for the check's report and again
// by the run on what the drive answers then. The run writes nothing to a drive they refuse or that a
// person or a rule declines, --check predicts what --yes does, and --yes ends with 1 when a drive the
// plan would update was not updated.
#include "PlanChecks.h"
#include "text/MessageBoxes.h"
#include "text/Messages.h"

namespace tindra::scenarios {
namespace {

constexpr unsigned Block = 0x8000;
const std::string RecordPath = "C:\\ProgramData\\Tindra\\updates.jsonl";

// --- The window ----------------------------------------------------------------------------------

// The package's second section (key 21 43 65) is KV24; 0:1 is of another line and never answers
// INQUIRY. Judged on the drive before it, it used to get the page write, the blocks and a commit.
TEST_F(Scenario, ADriveOfAnotherLineWhoseInquiryFailsGetsNoWrite) {
    useFamily("B-package");
    sim::DriveConfig& good = addDrive(0);
    good.revision = "KV22";
    good.newRevision = "KV24";
    good.setKey(0x21, 0x43, 0x65);
    sim::DriveConfig& other = addDrive(1);
    other.revision = "XV22";
    other.faults.push_back(commandFails({0x12}, 1, 0));

    EXPECT_EQ(run(), 0);
    EXPECT_EQ(ui.messages, (std::vector<MessageBoxRequest>{administratorQuestion(), restartQuestion()}));
    EXPECT_EQ(writesTo(emulator->trace(), 1), 0u);
    EXPECT_EQ(driveState(1).revision, "XV22");
    EXPECT_EQ(program.update.Reports[1].plan, DrivePlan::Refuse);
    EXPECT_EQ(program.update.Reports[1].reason, ReasonNoInquiry);
    EXPECT_EQ(driveState(0).revision, "KV24");
}

// The scan saw the drive; the run's own INQUIRY gets no answer: nothing is written, no record entry.
TEST_F(Scenario, AnIdentityThatCannotBeReadAgainStopsBeforeAnyWrite) {
    useFamily("A");
    addDrive(0).faults.push_back(commandFails({0x12}, 3, 0));  // listing, queue pass, then the run's

    EXPECT_EQ(run(), 0);
    EXPECT_EQ(ui.messages, (std::vector<MessageBoxRequest>{administratorQuestion(),
                                                           captionedNotice(MessageIdentityUnanswered)}));
    EXPECT_EQ(commands(0), (scanCommands() + Strings{cdb::inquiry()}));
    EXPECT_TRUE(form().borderIcons.systemMenu);
    EXPECT_TRUE(system.files[RecordPath].empty()) << "nothing was written, so there is nothing unfinished";
    EXPECT_TRUE(nothingSentAfterUnload());
}

// Declined for its version: the page is judged but not written; the record holds nothing.
TEST_F(Scenario, ADriveDeclinedForItsVersionKeepsItsPage) {
    useFamily("A");
    addDrive(0).revision = "KA31";
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::No);

    EXPECT_EQ(run(), 0);
    EXPECT_EQ(ui.messages,
              (std::vector<MessageBoxRequest>{administratorQuestion(), question(MessageSameImage)}));
    EXPECT_EQ(commands(0), (scanCommands() + Strings{cdb::inquiry(), cdb::readPage()}));
    EXPECT_EQ(driveState(0).page7, config.drives[0].page7);
    EXPECT_TRUE(system.files[RecordPath].empty());
}

// A damaged key field on a drive at the image's version: the scan leaves the page alone, a No keeps
// it so, a Yes repairs it with the page adjustment before the upload.
TEST(KeyRepair, ADamagedKeyFieldIsRepairedOnlyOnceTheDriveIsToBeUpdated) {
    struct OneWindow final : Scenario {
        void TestBody() override {}
    };
    for (const MessageAnswer answer : {MessageAnswer::No, MessageAnswer::Yes}) {
        OneWindow s;
        s.useFamily("A");
        sim::DriveConfig& drive = s.addDrive(0);
        drive.revision = "KA31";
        drive.setKeyField({0x12, 0xED, 0x34, 0xCB, 0x56, 0x00});
        s.ui.answer(MessageAnswer::Yes);
        s.ui.answer(answer);
        s.ui.answer(MessageAnswer::No);

        EXPECT_EQ(s.run(), 0);
        const auto page = s.driveState(0).page7;
        const std::array<std::uint8_t, 6> field{page[122], page[123], page[124], page[125], page[126], page[127]};
        if (answer == MessageAnswer::No) {
            EXPECT_EQ(s.commands(0), (scanCommands() + Strings{cdb::inquiry(), cdb::readPage()}));
            EXPECT_EQ(page, drive.page7);
        } else {
            EXPECT_EQ(s.commands(0), (scanCommands() + runPrologue() + blocks(0, 52, Block) +
                                      Strings{cdb::commit(0), cdb::testUnitReady(), cdb::inquiry()}));
            EXPECT_EQ(field, (std::array<std::uint8_t, 6>{0x12, 0xED, 0x34, 0xCB, 0x56, 0xA9}));
            EXPECT_EQ(s.program.update.Reports[0].keyField, "repaired");
        }
    }
}

// A family A drive in boot state beside a VKM-310: the build's procedure would flash it with the
// other model's firmware. Refused by the scan; the drive of this model is updated.
TEST_F(Scenario, ABootStateDriveNamingAnotherModelIsNotFlashed) {
    useFamily("B-package");
    sim::DriveConfig& otherModel = addDrive(0);
    otherModel.product = "DVD-RW LHM-610";
    otherModel.firmwareState = sim::FirmwareState::Boot;
    addDrive(1);

    EXPECT_EQ(run(), 0);
    EXPECT_EQ(ui.messages, (std::vector<MessageBoxRequest>{administratorQuestion(), restartQuestion()}));
    EXPECT_EQ(writesTo(emulator->trace(), 0), 0u);
    EXPECT_EQ(driveState(0).firmwareState, sim::FirmwareState::Boot);
    EXPECT_EQ(program.update.Reports[0].plan, DrivePlan::Refuse);
    EXPECT_EQ(program.update.Reports[0].reason, "the drive in boot state names another model (LHM-610)");
    EXPECT_EQ(driveState(1).revision, "KV23");
}

// Alone, it meets the empty queue's refusal; a boot-state drive naming this model or none is flashed.
TEST_F(Scenario, ABootStateDriveNamingThisModelOrNoneIsStillFlashed) {
    useFamily("B-package");
    sim::DriveConfig& thisModel = addDrive(0);
    thisModel.firmwareState = sim::FirmwareState::Boot;
    sim::DriveConfig& noModel = addDrive(1);
    noModel.product = "DVD-RW RECOVERY";
    noModel.firmwareState = sim::FirmwareState::Boot;

    EXPECT_EQ(run(), 0);
    EXPECT_EQ(ui.messages, (std::vector<MessageBoxRequest>{administratorQuestion(), restartQuestion()}));
    EXPECT_EQ(driveState(0).revision, "KV23");
    EXPECT_EQ(driveState(1).revision, "KV23");
}

// A package without a section for 0:1 ends the scan, as it always did, but says so and ends with 1.
TEST_F(Scenario, NoSectionForADriveSaysWhichAndEndsWithOne) {
    useFamily("B-package");
    addDrive(0);
    addDrive(1).setKey(0x01, 0x02, 0x03);

    EXPECT_EQ(run(false), 1);
    EXPECT_EQ(ui.messages,
              (std::vector<MessageBoxRequest>{
                  administratorQuestion(),
                  captionedNotice("The firmware holds no section for drive 0:1 (key 01 02 03).\nNothing was updated.")}));
    EXPECT_EQ(program.update.UpdateQueueCount, 0);
    EXPECT_FALSE(ui.loopRan);
    EXPECT_EQ(commands(0), scanCommands());
    EXPECT_EQ(commands(1), scanCommands());
    EXPECT_EQ(program.update.Reports[1].reason, ReasonNoSection);
    EXPECT_EQ(program.update.Reports[0].reason, "the update ends at drive 0:1, for which the firmware holds no section");
}

// A build whose header carries no revision (Update unlocked by five clicks on the revision field)
// holds the drive to the revision text in the boot area it sent. Its image letters are none, so
// only a drive in boot state is queued.
struct NoRevisionCase {
    const char* name;
    std::string reported;  // what the drive runs after its reload
    int exitStatus;
    std::vector<MessageBoxRequest> messages;
};

class BuildWithoutRevision : public Scenario, public ::testing::WithParamInterface<NoRevisionCase> {};

TEST_P(BuildWithoutRevision, ChecksTheRevisionOfTheImageSent) {
    useFamily("A");
    sim::DriveConfig& drive = addDrive(0);
    drive.firmwareState = sim::FirmwareState::Boot;
    drive.newRevision = GetParam().reported;
    set.profile.revision = "";
    ui.inLoop([](TForm1& form) {
        for (int i = 0; i < 5; ++i) form.eUpdateClick();
    });

    EXPECT_EQ(run(), GetParam().exitStatus);
    EXPECT_EQ(ui.messages, GetParam().messages);
    EXPECT_EQ(driveState(0).blocksWritten, 52u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BuildWithoutRevision,
    ::testing::Values(NoRevisionCase{"ReportsTheBootAreaRevision", "KA31", 0, {administratorQuestion(), restartQuestion()}},
                      NoRevisionCase{"ReportsAnotherRevision", "KA30", 5,
                                     {administratorQuestion(),
                                      captionedNotice("The drive reports KA30 instead of KA31.\nFlash may error, "
                                                      "please contact your vendor immediately!")}}),
    CaseName());

// --- --check against --yes -----------------------------------------------------------------------

struct PlanCase {
    const char* name;
    Machine machine;
    std::uint8_t subject;  // the drive in the state the case is about
    DrivePlan plan;        // what the check says of it
    std::string reason;
    int yesStatus;
};

class CheckPredictsTheRun : public ::testing::TestWithParam<PlanCase> {};

TEST_P(CheckPredictsTheRun, DriveByDrive) {
    const PlanCase& c = GetParam();
    const StartResult check = startOn(c.machine, {"--check", "--json"});
    const StartResult yes = startOn(c.machine, {"--yes", "--json"});

    EXPECT_EQ(check.exitStatus, 0) << check.document;
    EXPECT_EQ(check.drives.at(c.subject).plan, c.plan) << check.document;
    EXPECT_EQ(check.drives.at(c.subject).reason, c.reason);
    for (const auto& [target, checked] : check.drives) {
        EXPECT_EQ(checked.writes, 0u) << "the check wrote to drive " << int(target);
        EXPECT_TRUE(followsThePlan(target, checked, yes.drives.at(target))) << yes.document;
    }
    EXPECT_EQ(yes.exitStatus, c.yesStatus) << yes.document;
    EXPECT_EQ(yes.exitStatus, expectedYesStatus(yes));
    EXPECT_NE(yes.document.find("\"exitStatus\":" + std::to_string(c.yesStatus) + "}"), std::string::npos);
}

Machine beside(std::function<void(Scenario&)> subject, std::string family = "A") {
    return {family, [subject = std::move(subject)](Scenario& s) {
                s.addDrive(0);
                subject(s);
            }};
}

INSTANTIATE_TEST_SUITE_P(
    States, CheckPredictsTheRun,
    ::testing::Values(
        PlanCase{"ForeignPageLetter", beside([](Scenario& s) { s.addDrive(1).setPageBytes(0, 0, 'Q'); }), 1,
                 DrivePlan::Refuse, ReasonPageLetter, 0},
        PlanCase{"PageReadFails",
                 beside([](Scenario& s) { s.addDrive(1).faults.push_back(faultOn(sim::FaultKind::PageReadFails)); }), 1,
                 DrivePlan::Refuse, "the drive's configuration page cannot be read", 0},
        PlanCase{"InquiryNeverAnswered",
                 beside([](Scenario& s) { s.addDrive(1).faults.push_back(commandFails({0x12}, 1, 0)); }), 1,
                 DrivePlan::Refuse, ReasonNoInquiry, 0},
        PlanCase{"ForeignKeyBesideAGoodDrive", beside([](Scenario& s) { s.addDrive(1).setKey(0x12, 0x34, 0x57); }), 1,
                 DrivePlan::Refuse, "the image is for another key field (another firmware line)", 0},
        PlanCase{"ForeignKeyInAPackage",
                 beside([](Scenario& s) { s.addDrive(1).setKey(0x01, 0x02, 0x03); }, "B-package"), 1,
                 DrivePlan::Refuse, ReasonNoSection, 1},
        PlanCase{"VendorCommandsRefused", beside([](Scenario& s) { s.addDrive(1).vendorCommands = false; }), 1,
                 DrivePlan::Refuse, "the drive does not answer the vendor information read", 0},
        PlanCase{"BootState", beside([](Scenario& s) { s.addDrive(1).firmwareState = sim::FirmwareState::Boot; }), 1,
                 DrivePlan::FlashWithoutChecks, "", 0},
        PlanCase{"SameVersion", beside([](Scenario& s) { s.addDrive(1).revision = "KA31"; }), 1,
                 DrivePlan::AskSameVersion, "", 0},
        PlanCase{"OlderVersion", beside([](Scenario& s) { s.addDrive(1).revision = "KA32"; }), 1, DrivePlan::AskOlder,
                 "", 0},
        PlanCase{"AnotherFirmwareLine", beside([](Scenario& s) { s.addDrive(1).revision = "XA00"; }), 1,
                 DrivePlan::Refuse, ReasonOtherLine, 0},
        PlanCase{"DamagedKeyField",
                 beside([](Scenario& s) { s.addDrive(1).setKeyField({0x12, 0xED, 0x34, 0xCB, 0x56, 0x00}); }), 1,
                 DrivePlan::Update, "", 0},
        PlanCase{"AnotherLineWhoseInquiryFailsBesideAGoodDrive",
                 {"B-package",
                  [](Scenario& s) {
                      sim::DriveConfig& good = s.addDrive(0);
                      good.revision = "KV22";
                      good.newRevision = "KV24";
                      good.setKey(0x21, 0x43, 0x65);
                      sim::DriveConfig& other = s.addDrive(1);
                      other.revision = "XV22";
                      other.faults.push_back(commandFails({0x12}, 1, 0));
                  }},
                 1, DrivePlan::Refuse, ReasonNoInquiry, 0},
        PlanCase{"BootStateDriveNamingAnotherModel",
                 beside(
                     [](Scenario& s) {
                         sim::DriveConfig& drive = s.addDrive(1);
                         drive.product = "DVD-RW LHM-610";
                         drive.firmwareState = sim::FirmwareState::Boot;
                     },
                     "B-package"),
                 1, DrivePlan::Refuse, "the drive in boot state names another model (LHM-610)", 0},
        // The drive stops answering between the scan and the run: the check could not know, and
        // the run's refusal of a drive planned for an update ends --yes with 1.
        PlanCase{"InquiryFailsOnlyInTheRun",
                 beside([](Scenario& s) { s.addDrive(1).faults.push_back(commandFails({0x12}, 3, 0)); }), 1,
                 DrivePlan::Update, "", 1}),
    CaseName());

// Without a section for a drive, every front-end says so: --yes and --check name the drive and its key.
TEST(NoSection, TheUnattendedFrontEndsSayWhichDriveAndNothingWasUpdated) {
    const Machine machine = beside([](Scenario& s) { s.addDrive(1).setKey(0x01, 0x02, 0x03); }, "B-package");
    const std::string said = "The firmware holds no section for drive 0:1 (key 01 02 03).\\nNothing was updated.";
    for (const char* mode : {"--yes", "--check"}) {
        std::string errors;
        const StartResult result =
            startOn(machine, {mode, "--json"}, [&errors](OneStart& start) { errors = start.system.errorConsole; });
        EXPECT_EQ(result.exitStatus, std::string(mode) == "--yes" ? 1 : 0) << mode;
        EXPECT_NE(result.document.find("\"" + said + "\"]"), std::string::npos) << result.document;
        EXPECT_NE(errors.find("no section for drive 0:1 (key 01 02 03)"), std::string::npos) << errors;
        EXPECT_EQ(result.drives.at(0).writes + result.drives.at(1).writes, 0u);
    }
}

}  // namespace
}  // namespace tindra::scenarios
