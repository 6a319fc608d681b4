// Knowing the outcome: the check after every reload, the update record written step by step, the
// notice at the next start about an update that did not finish, and `--history`.
#include "ScenarioFixture.h"
#include "text/MessageBoxes.h"
#include "update/UpdateHistory.h"
#include "update/UpdateRecord.h"
#include "update/UpdateRecordLines.h"

namespace tindra::scenarios {
namespace {

// Tests how the program records and reports an update's outcome. Each step is appended as one
// parsed line to a record file, by default at RecordPath or under the folder given by the
// state-directory variable. The tests set drive revisions after reload, refused folders,
// unopenable files and torn or oversized records, then compare message boxes, warnings, the event
// sequence and the file text. startAgain builds a second Program on the same ui and system, so the
// record and the emulated drives carry over to the next start. Later tests seed a record that
// stops at reload and check the one-time notice and the --history table.
const std::string RecordPath = "C:\\ProgramData\\Tindra\\updates.jsonl";

// Splits on '\n' and parses each piece; a piece that does not parse fails the test and is dropped.
// For "a\nb\n": from 0 finds end 1 and takes "a", from 2 finds end 3 and takes "b", and from 4
// equals the size, so the loop ends. Empty text gives no lines. A last line without '\n' is taken
// whole through npos and ends the loop.
std::vector<RecordFields> recordLines(const std::string& text) {
    std::vector<RecordFields> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const auto end = text.find('\n', from);
        const auto line = parseRecordLine(text.substr(from, end - from));
        EXPECT_TRUE(line) << "not a record line: " << text.substr(from, end - from);
        if (line) lines.push_back(*line);
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return lines;
}

Strings events(const std::string& text) {
    Strings names;
    // Event names in file order, the form most tests compare against.
    for (const auto& line : recordLines(text)) names.push_back(line.at("event"));
    return names;
}

struct RevisionCase {
    const char* name;
    std::string newRevision;  // what the drive reports after its reload ("" keeps its old one, KA00)
    int exitStatus;
    const char* message;      // filled with the drive's revision and the update's (KA31)
};

class RevisionAfterReload : public Scenario, public ::testing::WithParamInterface<RevisionCase> {};

// Two drives queued; the one taken first comes back on a revision that is not the update's.
TEST_P(RevisionAfterReload, StopsNamingBothRevisionsAndLeavesTheNextDriveUntouched) {
    // Drive 1 is queued last and updated first, and only it gets the changed revision, so the run
    // stops before drive 0.
    const RevisionCase& c = GetParam();
    useFamily("A");
    addDrive(0);
    addDrive(1).newRevision = c.newRevision;

    EXPECT_EQ(run(), c.exitStatus);
    ASSERT_EQ(ui.messages.size(), 2u);
    // An empty newRevision leaves the drive on KA00, so the message is filled with KA00 and the
    // update's revision.
    const std::string reported = c.newRevision.empty() ? "KA00" : c.newRevision;
    EXPECT_EQ(ui.messages[1], notice(fillIn(c.message, {reported, set.profile.revision})));
    EXPECT_TRUE(form().borderIcons.systemMenu) << "the close box is back";
    EXPECT_NE(form().StatusBar1Text, "Update Successful");
    EXPECT_TRUE(flashHolds(0, set.image, {})) << "the second queued drive got no block";
    EXPECT_TRUE(nothingSentAfterUnload());
    // A single update's lines ending in failed instead of verified; no second start line, since
    // drive 0 is never begun.
    EXPECT_EQ(events(system.files[RecordPath]), (Strings{"start", "blocks", "commit", "reload", "failed"}));
    // The exit status is stored as its decimal text.
    EXPECT_EQ(recordLines(system.files[RecordPath]).back().at("exit"), std::to_string(c.exitStatus));
}

// The rows show that the old revision counts only when matched exactly: "" keeps KA00 and exits 1,
// while "ka00" counts as another revision and exits 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, RevisionAfterReload,
    ::testing::Values(RevisionCase{"StillTheOldRevision", "", 1, MessageRevisionUnchanged},
                      RevisionCase{"AnotherRevision", "KA99", 5, MessageRevisionUnexpected},
                      RevisionCase{"TheOldOneInOtherLetters", "ka00", 5, MessageRevisionUnexpected}),
    CaseName());

// The check against the installing revision ignores letter case, unlike the check against the old
// one.
TEST_F(Scenario, LowerCaseLettersOfTheInstalledRevisionPass) {
    useFamily("A");
    addDrive(0).newRevision = "ka31";
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::No);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(ui.messages.back(), restartQuestion());
    EXPECT_EQ(form().StatusBar1Text, "Update Successful");
}

// Two drives give two full five-event runs, with no answers queued.
TEST_F(Scenario, EveryStepOfASuccessfulRunIsOnTheDiskBeforeTheNextOne) {
    useFamily("A");
    addDrive(0);
    addDrive(1);
    EXPECT_EQ(run(), 0);
    const std::string& text = system.files[RecordPath];
    EXPECT_EQ(events(text), (Strings{"start", "blocks", "commit", "reload", "verified", "start", "blocks", "commit",
                                     "reload", "verified"}));
    // The synced byte count equals the whole text, so every appended line was flushed.
    EXPECT_EQ(system.synced[RecordPath], text.size());
    const auto start = recordLines(text).front();
    EXPECT_EQ(start.at("drive"), "0:1") << "the drive queued last goes first";
    EXPECT_EQ(start.at("vendor"), "NORLO");
    EXPECT_EQ(start.at("product"), "DVD-RW " + set.profile.TargetModel);
    EXPECT_EQ(start.at("revision"), "KA00");
    EXPECT_EQ(start.at("installing"), set.profile.revision);
    EXPECT_EQ(start.at("family"), "vendor-block");
}

// The variable replaces the default folder outright: five events land in D:\state and no file
// appears at RecordPath.
TEST_F(Scenario, TheStateDirectoryVariableMovesTheRecord) {
    useFamily("A");
    addDrive(0);
    system.environment[StateDirectoryVariable] = "D:\\state";
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(events(system.files["D:\\state\\updates.jsonl"]).size(), 5u);
    EXPECT_EQ(system.files.count(RecordPath), 0u);
}

// Answers: Yes for the administrator question, Ok for the record notice, No for the restart
// question, hence three messages.
TEST_F(Scenario, ARefusedStateDirectoryIsAnUnwritableRecordWithItsReasonAndTheUpdateGoesOn) {
    useFamily("A");
    addDrive(0);
    system.environment[StateDirectoryVariable] = "D:\\state";
    system.refusedFolders["D:\\state"] = "it is a symbolic link";
    system.files[RecordPath] = "";
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::Ok);
    ui.answer(MessageAnswer::No);
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(ui.messages.size(), 3u);
    EXPECT_EQ(ui.messages[1], notice("The update record cannot be written in D:\\state\\updates.jsonl.\n"
                                     "The update goes on without it."));
    EXPECT_EQ(system.warnings, (Strings{"D:\\state is not used for the update record: it is a symbolic link."}));
    EXPECT_EQ(system.files.count("D:\\state\\updates.jsonl"), 0u);
    EXPECT_EQ(system.files[RecordPath], "") << "the platform's folder is not used in its place";
    EXPECT_EQ(driveState(0).revision, set.profile.revision);
}

// The warning carries the folder's refusal reason, and the user sees the placeless notice once.
TEST_F(Scenario, ARefusedPlatformFolderIsNoPlaceForTheRecordAndIsToldOnce) {
    useFamily("A");
    addDrive(0);
    system.refusedFolders["C:\\ProgramData\\Tindra"] =
        "its access list lets users other than the administrators write to it";
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::Ok);
    ui.answer(MessageAnswer::No);
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(ui.messages.size(), 3u);
    EXPECT_EQ(ui.messages[1], notice(MessageRecordPlaceless));
    EXPECT_EQ(system.warnings, (Strings{"C:\\ProgramData\\Tindra is not used for the update record: its access list"
                                        " lets users other than the administrators write to it."}));
    EXPECT_EQ(system.files.count(RecordPath), 0u);
    EXPECT_EQ(driveState(0).revision, set.profile.revision);
}

// The file opens on neither try, yet the drive still ends on the update's revision.
TEST_F(Scenario, AnUnwritableRecordIsAWarningAndTheUpdateGoesOn) {
    useFamily("A");
    addDrive(0);
    system.unopenable.insert(RecordPath);
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::Ok);
    ui.answer(MessageAnswer::No);
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(ui.messages.size(), 3u);
    EXPECT_EQ(ui.messages[1], notice("The update record cannot be written in " + RecordPath +
                                     ".\nThe update goes on without it."));
    EXPECT_EQ(ui.messages[2], restartQuestion());
    EXPECT_EQ(driveState(0).revision, set.profile.revision);
}

// With no state folder at all, the placeless notice is the one shown.
TEST_F(Scenario, ASystemWithoutAFolderForTheRecordWarnsAndTheUpdateGoesOn) {
    useFamily("A");
    addDrive(0);
    system.stateDir.reset();
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::Ok);
    ui.answer(MessageAnswer::No);
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(ui.messages.size(), 3u);
    EXPECT_EQ(ui.messages[1], notice(MessageRecordPlaceless));
    EXPECT_EQ(driveState(0).revision, set.profile.revision);
}

// The torn fragment is the first 20 characters of a line with no newline.
TEST_F(Scenario, ARecordWithATornLastLineGetsWholeNewLines) {
    useFamily("A");
    addDrive(0);
    const std::string torn = recordLine({{"time", "t"}, {"id", "old"}, {"event", "start"}}).substr(0, 20);
    system.files[RecordPath] = torn;
    EXPECT_EQ(run(), 0);
    const std::string& text = system.files[RecordPath];
    // rfind(x, 0) == 0 is a prefix test: the old fragment stays, closed by a newline, and all five
    // new lines follow whole.
    ASSERT_EQ(text.rfind(torn + "\n", 0), 0u) << text;
    EXPECT_EQ(events(text.substr(torn.size() + 1)), (Strings{"start", "blocks", "commit", "reload", "verified"}));
}

// Each pass adds a start and a verified line until the text is strictly longer than
// UpdateRecordLimitBytes.
TEST_F(Scenario, ARecordGrownPastItsLimitKeepsItsLastUpdates) {
    useFamily("A");
    addDrive(0);
    std::string old;
    for (int i = 0; old.size() <= UpdateRecordLimitBytes; ++i) {
        const std::string id = "old " + std::to_string(i);
        old += recordLine({{"time", "t"}, {"id", id}, {"event", "start"}, {"drive", "0:1"}}) +
               recordLine({{"time", "t"}, {"id", id}, {"event", "verified"}});
    }
    system.files[RecordPath] = old;
    EXPECT_EQ(run(), 0);
    const std::string& text = system.files[RecordPath];
    // The 2048 bytes are slack for this run's own five lines on top of the kept part.
    EXPECT_LE(text.size(), UpdateRecordKeptBytes + 2048);
    const auto updates = readUpdates(text);
    ASSERT_GE(updates.size(), 2u);
    EXPECT_EQ(updates.back().lastEvent, "verified");
    // Trimming drops from the front: the newest old update sits right before this run's.
    EXPECT_EQ(updates[updates.size() - 2].id, readUpdates(old).back().id) << "the newest old update is kept";
}

// The next start, with the same machine: the drives as the first run left them.
int startAgain(Scenario& s, std::vector<std::string> arguments = {"tindra.exe"}) {
    // Shares ui and system with the first run, so the record file and the emulator's drives are
    // the ones it left.
    Program again{s.ui, s.system};
    useSlot(again.package, *s.slot);
    again.package.decoderProgress = &s.decoderOutput;
    again.package.decoderMessages = &s.decoderOutput;
    s.ui.inLoop([](TForm1& form) { form.FormClose(); });
    // Returns startProgram's exit status; AnUpdateThatStopped relies on it being 0.
    return startProgram(again, arguments);
}

// Commit fails on the only drive, exit 5, leaving an unfinished update in the record.
TEST_F(Scenario, AnUpdateThatStoppedIsToldOnceAtTheNextStartBeforeTheScan) {
    useFamily("A");
    addDrive(0).faults.push_back(faultOn(sim::FaultKind::CommitFails));
    EXPECT_EQ(run(), 5);
    const std::size_t firstRunMessages = ui.messages.size();

    // Ok for the notice and No for the administrator question of the second start.
    ui.answer(MessageAnswer::Ok);
    ui.answer(MessageAnswer::No);
    // The trace length before the second start shows that the scan still sends commands after the
    // notice.
    const std::size_t traceBefore = emulator->trace().size();
    EXPECT_EQ(startAgain(*this), 0);
    ASSERT_GE(ui.messages.size(), firstRunMessages + 2);
    const MessageBoxRequest& told = ui.messages[firstRunMessages];
    EXPECT_EQ(told.caption, std::optional<std::string>("Tindra"));
    EXPECT_EQ(told.buttons, MessageButtons::Ok);
    for (const std::string& part : Strings{"drive 0:0", "from KA00 to " + set.profile.revision, "Error 972!!!",
                                            "Run the update again."}) {
        EXPECT_NE(told.text.find(part), std::string::npos) << part << " in\n" << told.text;
    }
    EXPECT_EQ(ui.messages[firstRunMessages + 1], administratorQuestion()) << "the scan comes after the notice";
    EXPECT_GT(emulator->trace().size(), traceBefore) << "the scan ran as before";

    const std::size_t secondRunMessages = ui.messages.size();
    // A third start answered No: its first message must be the administrator question again.
    ui.answer(MessageAnswer::No);
    startAgain(*this);
    ASSERT_GT(ui.messages.size(), secondRunMessages);
    EXPECT_EQ(ui.messages[secondRunMessages], administratorQuestion()) << "no second notice";
}

// A run killed during the reload wait, as the record tells it: start, blocks, commit, reload. The
// drive at 0:0 was being updated from KA00 to the image's revision.
struct TookEffectCase {
    // Only the first row takes effect: the new revision, the same product and an answer to INQUIRY
    // must all hold.
    const char* name;
    bool newRevision;        // the drive reports the revision the update was installing
    const char* product;     // the product the drive at 0:0 reports now (null: the model's own)
    bool answersInquiry;
    bool tookEffect;         // what the notice must say
};

class UnfinishedAtReload : public Scenario, public ::testing::WithParamInterface<TookEffectCase> {};

TEST_P(UnfinishedAtReload, TheNoticeTellsWhatTheDriveReportsNowAndOnlyOnce) {
    const TookEffectCase& c = GetParam();
    useFamily("A");
    const std::string product = "DVD-RW " + set.profile.TargetModel;
    const std::string revision = set.profile.revision;
    const std::string id = "2026-01-01T00:00:00.000Z 0:0";
    auto line = [&id](const char* event) { return recordLine({{"time", "2026-01-01T00:00:01.000Z"}, {"id", id}, {"event", event}}); };
    // A start line with the drive's identity, then blocks, commit and reload, with no verified or
    // failed line, so the update is unfinished.
    system.files[RecordPath] = recordLine({{"time", "2026-01-01T00:00:00.000Z"}, {"id", id}, {"event", "start"},
                                           {"drive", "0:0"}, {"vendor", "NORLO"}, {"product", product},
                                           {"revision", "KA00"}, {"installing", revision}, {"family", "vendor-block"}}) +
                               line("blocks") + line("commit") + line("reload");
    sim::DriveConfig& drive = addDrive(0);
    if (c.newRevision) drive.revision = revision;
    if (c.product) drive.product = c.product;
    if (!c.answersInquiry) drive.faults.push_back(faultOn(sim::FaultKind::InquiryStops, 1, 0));

    // The notice about the seeded update comes before anything else the start shows.
    run(false);
    ASSERT_FALSE(ui.messages.empty());
    const MessageBoxRequest& told = ui.messages.front();
    EXPECT_EQ(told.caption, std::optional<std::string>("Tindra"));
    const std::string took = "The drive now reports " + revision + ": the update took effect.";
    EXPECT_EQ(told.text.find(took) != std::string::npos, c.tookEffect) << told.text;
    EXPECT_EQ(told.text.find("Run the update again.") != std::string::npos, !c.tookEffect) << told.text;
    EXPECT_NE(told.text.find("from KA00 to " + revision), std::string::npos) << told.text;

    const auto lines = recordLines(system.files[RecordPath]);
    // The four seeded lines plus exactly one appended: verified marked as checked at the next
    // start, or reported.
    ASSERT_EQ(lines.size(), 5u);
    if (c.tookEffect) {
        EXPECT_EQ(lines.back(), (RecordFields{{"time", lines.back().at("time")}, {"id", id}, {"event", "verified"},
                                              {"revision", revision}, {"checked", "next start"}}));
    } else {
        EXPECT_EQ(lines.back().at("event"), "reported");
    }
    const auto updates = readUpdates(system.files[RecordPath]);
    ASSERT_EQ(updates.size(), 1u);
    // finished() is true only when the last event is the verified one.
    EXPECT_EQ(updates[0].finished(), c.tookEffect);
    EXPECT_EQ(historyTable(updates).find(c.tookEffect ? "verified at the next start" : "did not finish (reload), reported") !=
                  std::string::npos,
              true)
        << historyTable(updates);

    // Told once: the next start has nothing to say about it.
    const std::size_t before = ui.messages.size();
    // The same steps as startAgain; here the exit status is ignored and only the texts are
    // checked.
    ui.inLoop([](TForm1& form) { form.FormClose(); });
    Program again{ui, system};
    useSlot(again.package, *slot);
    again.package.decoderProgress = &decoderOutput;
    again.package.decoderMessages = &decoderOutput;
    startProgram(again, {"tindra.exe"});
    for (std::size_t m = before; m < ui.messages.size(); ++m) {
        EXPECT_EQ(ui.messages[m].text.find("did not finish"), std::string::npos) << ui.messages[m].text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Drives, UnfinishedAtReload,
    ::testing::Values(TookEffectCase{"RunsTheNewRevision", true, nullptr, true, true},
                      TookEffectCase{"StillOnTheOldRevision", false, nullptr, true, false},
                      TookEffectCase{"AnotherProductAtTheAddress", true, "DVD-RW OTHER-9", true, false},
                      TookEffectCase{"DoesNotAnswer", true, nullptr, false, false}),
    CaseName());

// KA40 is newer than the image, so the older-image question comes, and the No declines it.
TEST_F(Scenario, ARefusalBeforeAnyBlockIsNoUnfinishedUpdate) {
    useFamily("A");
    addDrive(0).revision = "KA40";
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::No);  // the older image is declined, before anything is written
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(events(system.files[RecordPath]), Strings{}) << "the start line comes right before the first write";
    // No for the administrator question of the next start, which must come without any notice.
    ui.answer(MessageAnswer::No);
    const std::size_t before = ui.messages.size();
    startAgain(*this);
    ASSERT_GT(ui.messages.size(), before);
    EXPECT_EQ(ui.messages[before], administratorQuestion());
}

// Drive 1 goes first and is verified; drive 0 then reports KV99 instead of the update's revision,
// so the run exits 5.
TEST_F(Scenario, HistoryListsEveryUpdateWithItsOutcomeAndTouchesNoDrive) {
    useFamily("A");
    addDrive(0).newRevision = "KV99";
    addDrive(1);  // taken first: verified
    EXPECT_EQ(run(), 5);
    const std::size_t trace = emulator->trace().size();
    // Another running copy must not stop --history, and the unchanged trace shows it sends no
    // command.
    system.runningInstance = true;  // it works while another copy runs

    EXPECT_EQ(startAgain(*this, {"tindra.exe", "--history"}), 0);
    EXPECT_EQ(emulator->trace().size(), trace);
    const Strings lines = [this] {
        Strings split;
        std::size_t from = 0;
        // A line with no closing '\n' would be dropped, so the three expected lines must each end
        // with one.
        for (auto end = system.console.find('\n'); end != std::string::npos; end = system.console.find('\n', from)) {
            split.push_back(system.console.substr(from, end - from));
            from = end + 1;
        }
        return split;
    }();
    ASSERT_EQ(lines.size(), 3u) << system.console;
    EXPECT_EQ(lines[0].rfind("Started (UTC)", 0), 0u);
    EXPECT_NE(lines[1].find("0:1"), std::string::npos);
    EXPECT_NE(lines[1].find("verified"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("0:0"), std::string::npos);
    EXPECT_NE(lines[2].find("failed (exit 5): The drive reports KV99 instead of " + set.profile.revision),
              std::string::npos)
        << lines[2];
}

}  // namespace
}  // namespace tindra::scenarios
