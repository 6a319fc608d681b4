// The update run with a family A target (LHM-610) whose header uploads a single block: queue
// order, page 7 adjustment, identity checks and questions, the reload wait, the new identity, and
// the run's guards against input during its waits.
#include "EngineFixture.h"
#include "text/Messages.h"
#include "update/DriveDecisions.h"
#include "package/BigEndian.h"
#include "update/UpdateRun.h"

namespace tindra::testing {
namespace {

using Strings = std::vector<std::string>;

// The plain image of the fixture for a family A model, with a header length of one block.
std::unique_ptr<FirmwareSlot> oneBlockSlot(const char* revision = "KV23") {
    auto slot = makePlainSlot("LHM-610", revision);
    // Writes 0x8000 big-endian at offset 7 of the image header. The run then sends the whole image
    // as one block, which the log shows as "writeFirmwareBlock 0 8000".
    writeBigEndian32(slot->ImageHeader + 7, 0x8000);
    return slot;
}

// scanEnd marks where the run's commands begin in the drive log. beforeClick lets a test change
// drives after the scan and before the click.
struct UpdateRunTest : EngineFixture {
    std::size_t scanEnd = 0;
    std::function<void()> beforeClick;

    UpdateRunTest() {
        slot = oneBlockSlot();
        program.package.slot = slot.get();
    }

    int run() {
        // Runs inside the window's message loop, after the scan has logged its commands. It
        // records the log size, applies beforeClick, then clicks the update button. startProgram
        // returns the program's exit code.
        ui.inLoop([this](TForm1& f) {
            scanEnd = drives.log.size();
            if (beforeClick) beforeClick();
            f.bbFlashClick();
        });
        return startProgram(program, {"tindra.exe"});
    }
    Strings runLog() const { return Strings(drives.log.begin() + static_cast<std::ptrdiff_t>(scanEnd), drives.log.end()); }
    // The commands after the window's construction went to these drives, in this order.
    Strings driveOrder() const {
        // Merges consecutive lines of one drive into a single entry, so d1 d1 d0 d0 gives d1 d0. A
        // drive reached twice would show twice.
        Strings order;
        for (const auto& line : runLog()) {
            const std::string d = line.substr(0, 2);
            if (order.empty() || order.back() != d) order.push_back(d);
        }
        return order;
    }
    // A stopped run shows `last` as its final message, restores the close box only when
    // `closeBoxBack` is set, terminates, and neither deletes the library nor restarts.
    void expectStopped(const MessageBoxRequest& last, bool closeBoxBack) {
        ASSERT_FALSE(ui.messages.empty());
        EXPECT_EQ(ui.messages.back(), last);
        EXPECT_EQ(form().borderIcons.systemMenu, closeBoxBack);
        EXPECT_TRUE(ui.terminated);
        EXPECT_TRUE(system.callsStartingWith("delete").empty());
        EXPECT_TRUE(system.callsStartingWith("restart").empty());
    }
};

// The identity, the page letter's check, then (every decision said "update") the page adjustment.
const Strings OneDriveOneBlock{"inquiry", "readConfigPage 7", "readConfigPage 7", "writeConfigPage 7 128",
                               "writeFirmwareBlock 0 8000", "commitFirmware 0", "testUnitReady", "inquiry"};

// An LV20 drive belongs to another line than the KV image, so nothing is queued. The click sends
// no command and leaves both buttons disabled.
TEST_F(UpdateRunTest, EmptyQueueRefusesWithoutACommand) {
    drives.add("LV20");
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(runLog().empty());
    expectStopped({MessageDeviceDoesNotMatch, std::nullopt, MessageIcon::None, MessageButtons::Ok}, false);
    EXPECT_FALSE(form().bbFlashEnabled);
    EXPECT_FALSE(form().btnExitEnabled);
}

// Byte 5 of drive 1 starts at 0x01 and must end at 0xF1. The adjustment sets the byte rather than
// keeping the drive's value.
TEST_F(UpdateRunTest, LastQueuedDriveFirstAndEachDriveAdjustedAndReloaded) {
    for (int i = 0; i < 3; ++i) drives.add("KV20");
    drives.drives[1].page7[5] = 0x01;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(driveOrder(), (Strings{"d2", "d1", "d0"}));
    // The six scan commands of drive 1 come before the log position taken at the click. The run's
    // eight commands follow them.
    EXPECT_EQ(drives.commandsOf(1), ([] {
        Strings scan{"inquiry", "probeVendorCommands", "readVendorInfo", "inquiry", "probeVendorCommands",
                     "readConfigPage 7"};
        scan.insert(scan.end(), OneDriveOneBlock.begin(), OneDriveOneBlock.end());
        return scan;
    }()));
    EXPECT_EQ(drives.drives[1].page7[5], 0xF1);
    EXPECT_EQ(drives.drives[1].page7[6], 0xF1);
    EXPECT_EQ(drives.drives[1].page7[7], 'O');
    EXPECT_EQ(program.update.UpdateQueueCount, 0);
    // The success box uses the caption "Tindra " with a trailing blank. The stop boxes use
    // "Tindra" without one.
    EXPECT_EQ(ui.messages.back(), (MessageBoxRequest{MessageUpdateSuccessful, std::string("Tindra "),
                                                     MessageIcon::Information, MessageButtons::YesNo}));
    EXPECT_EQ(form().StatusBar1Text, "Update Successful");
    EXPECT_EQ(form().ProgressBar1.position, form().ProgressBar1.max);
}

TEST_F(UpdateRunTest, BootStateSkipsPageAndChecksForThatDriveOnly) {
    drives.add("KV30");
    auto& boot = drives.add("KV30");
    // The BOOT drive is served first as the last one queued. It skips the inquiry-driven page
    // reads and writes and gets no question. The KV30 drive, newer than the KV23 image, is asked
    // about.
    boot.setIdentity("NORLO", "DVD-RW LHM-610", "BOOT");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(runLog(), (Strings{"d1 inquiry", "d1 writeFirmwareBlock 0 8000", "d1 commitFirmware 0",
                                 "d1 testUnitReady", "d1 inquiry", "d0 inquiry", "d0 readConfigPage 7",
                                 "d0 readConfigPage 7", "d0 writeConfigPage 7 128", "d0 writeFirmwareBlock 0 8000",
                                 "d0 commitFirmware 0", "d0 testUnitReady", "d0 inquiry"}));
    EXPECT_EQ(messageTexts(), (Strings{MessageAdministrator, MessageOlderImage, MessageUpdateSuccessful}))
        << "the healthy drive at a newer version is asked about";
}

struct PageCase {
    const char* name;
    std::uint8_t pageLetter;
    std::uint8_t driveLetter;
    // 1 lets only the scan's page read succeed, so every read of the run fails.
    int pageReadsBeforeFailure;  // counting the scan's one read
    bool stops;
    Strings commands;
};

class PageAdjustment : public UpdateRunTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageAdjustment, LetterAndBytes) {
    const PageCase& c = GetParam();
    slot->pageLetter = c.pageLetter;
    auto& drive = drives.add("KV20");
    drive.page7[7] = c.driveLetter;
    drive.pageReadsBeforeFailure = c.pageReadsBeforeFailure;
    run();
    Strings commands;
    for (const auto& line : runLog()) commands.push_back(line.substr(3));
    // Only the prefix as long as the case's list is compared. What follows is left to the success
    // or stop check.
    commands.resize(std::min(commands.size(), c.commands.size()));
    EXPECT_EQ(commands, c.commands);
    if (c.stops) {
        expectStopped({MessagePageLetterMismatch, std::string("Tindra"), MessageIcon::Information, MessageButtons::Ok},
                      true);
        // A letter mismatch stops after the identity inquiry and a single page read.
        EXPECT_EQ(runLog().size(), 2u);
    } else {
        EXPECT_EQ(ui.messages.back().text, MessageUpdateSuccessful);
    }
}

// With letter 0 in the slot, 'p' passes and 'Q' stops. With letter 'S', the page is written before
// the check read and again after it. A failed run read skips both the check and every page write,
// going straight to the block.
INSTANTIATE_TEST_SUITE_P(
    Letters, PageAdjustment,
    ::testing::Values(
        PageCase{"LowerPPasses", 0, 'p', -1, false,
                 {"inquiry", "readConfigPage 7", "readConfigPage 7", "writeConfigPage 7 128"}},
        PageCase{"QStops", 0, 'Q', -1, true, {"inquiry", "readConfigPage 7"}},
        PageCase{"FailedReadSkipsCheckAndWrite", 0, 'Q', 1, false,
                 {"inquiry", "readConfigPage 7", "readConfigPage 7", "writeFirmwareBlock 0 8000"}},
        PageCase{"ProfileLetterWritten", 'S', 'Q', -1, false,
                 {"inquiry", "readConfigPage 7", "writeConfigPage 7 128", "readConfigPage 7", "writeConfigPage 7 128"}},
        PageCase{"ProfileLetterNotWrittenOverAnUnreadPage", 'S', 'Q', 1, false,
                 {"inquiry", "readConfigPage 7", "readConfigPage 7", "writeFirmwareBlock 0 8000"}}),
    CaseName());

TEST_F(UpdateRunTest, ProfileLetterLandsInThePage) {
    slot->pageLetter = 'S';
    drives.add("KV20").page7[7] = 'Q';
    run();
    EXPECT_EQ(drives.drives[0].page7[7], 'S');
}

// Index 9 is the run's fourth command: six scan commands come first, then inquiry, two page reads,
// and this write.
TEST_F(UpdateRunTest, ZeroProfileBytesStillWriteThePageBackUnchanged) {
    slot->pageByte5 = 0;
    slot->pageByte6 = 0;
    auto& drive = drives.add("KV20");
    drive.page7[5] = 0x12;
    drive.page7[6] = 0x34;
    const auto before = drive.page7;
    run();
    EXPECT_EQ(drives.commandsOf(0)[9], "writeConfigPage 7 128");
    EXPECT_EQ(drives.drives[0].page7, before);
}

struct VersionCase {
    const char* name;
    const char* imageRevision;
    const char* driveRevision;
    const char* question;  // nullptr: none
    MessageAnswer answer;
    bool goesOn;
};

class VersionQuestions : public UpdateRunTest, public ::testing::WithParamInterface<VersionCase> {};

// Answers are queued in the order the boxes appear: Yes to administrator rights, the case's answer
// to the question if any, then No to the restart.
TEST_P(VersionQuestions, AskOnlyForOlderOrSame) {
    const VersionCase& c = GetParam();
    slot = oneBlockSlot(c.imageRevision);
    program.package.slot = slot.get();
    drives.add(c.driveRevision);
    ui.answer(MessageAnswer::Yes);  // administrator rights
    if (c.question) ui.answer(c.answer);
    ui.answer(MessageAnswer::No);  // restart
    EXPECT_EQ(run(), 0);
    Strings expected{MessageAdministrator};
    if (c.question) expected.push_back(c.question);
    if (c.goesOn) expected.push_back(MessageUpdateSuccessful);
    EXPECT_EQ(messageTexts(), expected);
    if (c.question) {
        EXPECT_EQ(ui.messages[1], (MessageBoxRequest{c.question, std::string("Tindra"), MessageIcon::Information,
                                                     MessageButtons::YesNo}));
    }
    if (!c.goesOn) {
        EXPECT_TRUE(form().borderIcons.systemMenu) << "a No puts the close box back";
        // A No stops after the check read, before the page write and the block.
        EXPECT_EQ(runLog().back(), "d0 readConfigPage 7") << "nothing after the page letter's check and the question";
    }
}

// Only older or same revisions ask. KW99 gets no question although 99 is above 07, and lowercase
// kv07 is asked about like KV07.
INSTANTIATE_TEST_SUITE_P(
    Versions, VersionQuestions,
    ::testing::Values(VersionCase{"SameNo", "KV07", "KV07", MessageSameImage, MessageAnswer::No, false},
                      VersionCase{"SameYes", "KV07", "KV07", MessageSameImage, MessageAnswer::Yes, true},
                      VersionCase{"OlderNo", "KV07", "KV08", MessageOlderImage, MessageAnswer::No, false},
                      VersionCase{"OlderYes", "KV07", "KV08", MessageOlderImage, MessageAnswer::Yes, true},
                      VersionCase{"Newer", "KV07", "KV06", nullptr, MessageAnswer::Ok, true},
                      VersionCase{"OtherSecondLetter", "KV07", "KW99", nullptr, MessageAnswer::Ok, true},
                      VersionCase{"LowerCaseImageLetters", "kv07", "KV07", MessageSameImage, MessageAnswer::No, false}),
    CaseName());

TEST_F(UpdateRunTest, OtherFirmwareLineAtTheRunStops) {
    drives.add("KV20");
    // The scan saw KV20. The run's own inquiry sees LV20, so the run refuses from that fresh
    // answer.
    beforeClick = [this] { drives.drives[0].setRevision("LV20"); };
    run();
    expectStopped({MessageLineMismatch, std::string("Tindra"), MessageIcon::Information, MessageButtons::Ok}, true);
    EXPECT_EQ(runLog().back(), "d0 inquiry");
}

// No decision uses what another drive or the scan told: a drive that does not tell its identity
// again is refused before anything is written to it.
TEST_F(UpdateRunTest, FailedIdentityInquiryStopsBeforeAnyWrite) {
    // Inquiries 1 and 2 belong to the scan, so number 3 is the run's identity inquiry.
    drives.add("KV20").unansweredInquiries = {3};
    run();
    expectStopped({MessageIdentityUnanswered, std::string("Tindra"), MessageIcon::Information, MessageButtons::Ok},
                  true);
    EXPECT_EQ(runLog(), Strings{"d0 inquiry"});
}

struct ReloadCase {
    const char* name;
    // These are the sense keys of successive TEST UNIT READY answers; 0 means ready.
    std::deque<std::uint8_t> answers;
    bool forever;
    bool silentAfter;
    bool stops;
    std::size_t unitReadyCommands;  // 0: do not check
};

class ReloadWait : public UpdateRunTest, public ::testing::WithParamInterface<ReloadCase> {};

TEST_P(ReloadWait, EndsOnReadyOtherSenseOrTheTimeBound) {
    const ReloadCase& c = GetParam();
    auto& drive = drives.add("KV20");
    drive.unitReadyAnswers = c.answers;
    drive.unitAttentionForever = c.forever;
    drive.silentAfterAnswers = c.silentAfter;
    // Each command moves the virtual clock 50 ms, so polling alone can reach the time bound.
    drives.latencyMs = 50;
    std::uint64_t waitStart = 0;
    beforeClick = [&] { waitStart = system.nowMs; };
    run();
    std::size_t unitReady = 0;
    for (const auto& line : runLog()) unitReady += line == "d0 testUnitReady";
    if (c.unitReadyCommands) {
        EXPECT_EQ(unitReady, c.unitReadyCommands);
    }
    // A run stopped in the reload wait leaves the bar at four fifths of its maximum.
    EXPECT_EQ(form().ProgressBar1.position, c.stops ? form().ProgressBar1.max * 4 / 5 : form().ProgressBar1.max);
    if (c.stops) {
        expectStopped({MessageFlashMayError, std::nullopt, MessageIcon::None, MessageButtons::Ok}, true);
        // The stop falls at least 5000 ms plus ReloadWaitLimitMs after the click, and less than
        // 10000 ms beyond that.
        EXPECT_GE(system.nowMs - waitStart, 5000 + ReloadWaitLimitMs);
        EXPECT_LT(system.nowMs - waitStart, 5000 + ReloadWaitLimitMs + 10000);
        EXPECT_EQ(runLog().back(), "d0 testUnitReady");
    } else {
        EXPECT_EQ(ui.messages.back().text, MessageUpdateSuccessful);
    }
    // The long-command flag is back to 0 on both paths.
    EXPECT_EQ(program.drive.LongCommandFlag, 0);
}

// Each sense 6 costs one more command. Sense 2 ends the wait at once as a success. A silent drive
// keeps its last sense 6, so the wait runs out.
INSTANTIATE_TEST_SUITE_P(
    Answers, ReloadWait,
    ::testing::Values(ReloadCase{"ReadyAtOnce", {}, false, false, false, 1},
                      ReloadCase{"NotReadyEndsAtOnce", {2}, false, false, false, 1},
                      ReloadCase{"UnitAttentionThenReady", {6, 6, 6, 0}, false, false, false, 4},
                      ReloadCase{"UnitAttentionThenNotReady", {6, 6, 2}, false, false, false, 3},
                      ReloadCase{"UnitAttentionForever", {}, true, false, true, 0},
                      ReloadCase{"SilentAfterUnitAttentionKeepsItsSense", {6}, false, true, true, 0}),
    CaseName());

TEST_F(UpdateRunTest, NewIdentityReplacesTheListEntry) {
    drives.add("KV20");
    drives.add("KV20");
    // Drive 1 now reports KV23, the image's own revision, which brings the same-version question
    // answered Yes.
    beforeClick = [this] { drives.drives[1].setIdentity("NORLO", "NEW FIRMWARE", "KV23"); };
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::Yes);  // same version
    ui.answer(MessageAnswer::No);
    run();
    // Vendor and product are padded with blanks to 8 and 16 columns. Only the entry of the changed
    // drive is rewritten.
    EXPECT_EQ(form().cbDrv.items[1], "NORLO   NEW FIRMWARE    KV23");
    EXPECT_EQ(form().cbDrv.items[0], "NORLO   DVD-RW LKM-310  KV20");
    EXPECT_EQ(form().cbDrv.itemIndex, 0) << "the last drive of the run is selected";
    EXPECT_EQ(ui.logLines("focus").size(), 2u);
}

struct InquiryAfterReloadCase {
    const char* name;
    // Numbers 1 and 2 are the scan's inquiries and 3 is the run's identity inquiry. One try and
    // three retries follow the reload, so four failures reach inquiry 7.
    std::set<int> unanswered;  // the run's inquiries after the reload are numbers 4 to 7
    bool stops;
};

class InquiryAfterReload : public UpdateRunTest, public ::testing::WithParamInterface<InquiryAfterReloadCase> {};

TEST_P(InquiryAfterReload, RetriedThreeTimesAfterASecond) {
    const auto& c = GetParam();
    auto& drive = drives.add("KV20");
    drive.unansweredInquiries = c.unanswered;
    // The run's identity inquiry already sees CHANGED. The list entry keeps the scan's text after
    // any answered retry.
    beforeClick = [this] { drives.drives[0].setIdentity("NORLO", "CHANGED", "KV20"); };
    run();
    if (c.stops) {
        expectStopped({MessageFlashMayError, std::nullopt, MessageIcon::None, MessageButtons::Ok}, true);
        EXPECT_EQ(drives.drives[0].inquiries, 7);
        EXPECT_EQ(runLog().back(), "d0 inquiry");
    } else {
        EXPECT_EQ(ui.messages.back().text, MessageUpdateSuccessful);
        EXPECT_EQ(form().cbDrv.items[0], "NORLO   DVD-RW LKM-310  KV20") << "a retry that answers refreshes nothing";
    }
    // Five slices of the reload wait, then one second before the retries.
    EXPECT_EQ(system.callsStartingWith("sleep 1000").size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(Retries, InquiryAfterReload,
                         ::testing::Values(InquiryAfterReloadCase{"OneFailure", {4}, false},
                                           InquiryAfterReloadCase{"ThreeFailures", {4, 5, 6}, false},
                                           InquiryAfterReloadCase{"FourFailures", {4, 5, 6, 7}, true}),
                         CaseName());

TEST_F(UpdateRunTest, PicksAndClicksDuringTheRunChangeNothing) {
    drives.add("KV20");
    drives.add("KV20");
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::No);
    ui.inLoop([this](TForm1& f) {
        scanEnd = drives.log.size();
        // Inside the first wait of the run: pick drive 0, unlock and click Update, try to close.
        ui.atPump(ui.pumpPasses + 5, [](TForm1& inner) {
            inner.cbDrvChange(0);
            for (int i = 0; i < 5; ++i) inner.eUpdateClick();
            inner.bbFlashClick();
            inner.btnExitClick();
            EXPECT_FALSE(inner.FormClose());
        });
        f.bbFlashClick();
    });
    EXPECT_EQ(startProgram(program, {"tindra.exe"}), 0);
    EXPECT_EQ(driveOrder(), (Strings{"d1", "d0"}));
    // Both drives get exactly the commands of a plain run, so none of the input started a second
    // run.
    EXPECT_EQ(runLog().size(), 2 * OneDriveOneBlock.size()) << "one run, each drive once";
    EXPECT_EQ(messageTexts(), (Strings{MessageAdministrator, MessageUpdateSuccessful}));
}

struct CompletionTest : UpdateRunTest {};

TEST_F(CompletionTest, NoLeavesTheLibraryFileAndDoesNotRestart) {
    drives.add("KV20");
    system.files["C:\\Tindra\\Wnaspi32.dll"] = "layer";
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::No);
    EXPECT_EQ(run(), 0);
    // A No to the restart frees the library last and keeps its file.
    EXPECT_EQ(system.calls.back(), "free C:\\Tindra\\wnaspi32.dll");
    EXPECT_EQ(system.files.count("C:\\Tindra\\Wnaspi32.dll"), 1u);
}

struct RestartCase {
    const char* name;
    bool nt;
    bool tokenOpens;
    Strings tail;
};

class RestartPath : public CompletionTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(RestartPath, UnloadsDeletesAndRestarts) {
    const auto& c = GetParam();
    system.version.ntPlatform = c.nt;
    system.processTokenOpens = c.tokenOpens;
    drives.add("KV20");
    EXPECT_EQ(run(), 0);
    // Only the last calls, as many as the case lists, are compared.
    Strings tail(system.calls.end() - static_cast<std::ptrdiff_t>(c.tail.size()), system.calls.end());
    EXPECT_EQ(tail, c.tail);
    EXPECT_EQ(ui.messages.back().caption, std::string("Tindra "));
}

// On NT the token is opened before the restart, and the shutdown privilege is enabled only when it
// opens. Without NT, delete leads straight to restart.
INSTANTIATE_TEST_SUITE_P(
    Platforms, RestartPath,
    ::testing::Values(RestartCase{"Nt", true, true,
                                  {"free C:\\Tindra\\wnaspi32.dll", "delete C:\\Tindra\\Wnaspi32.dll",
                                   "open process token", "enable SeShutdownPrivilege", "restart"}},
                      RestartCase{"NtTokenRefused", true, false,
                                  {"free C:\\Tindra\\wnaspi32.dll", "delete C:\\Tindra\\Wnaspi32.dll",
                                   "open process token", "restart"}},
                      RestartCase{"NotNt", false, true,
                                  {"free C:\\Tindra\\wnaspi32.dll", "delete C:\\Tindra\\Wnaspi32.dll", "restart"}}),
    CaseName());

TEST_F(CompletionTest, LongCurrentDirectoryIsDeletedInFull) {
    const std::string directory = "C:\\" + std::string(200, 'd');
    system.currentDir = directory;
    // A loader is registered under the 200-character path so that the library loads from there.
    // The delete must name the whole path.
    system.libraries[directory + "\\wnaspi32.dll"] = [this] { return drives.attach(); };
    drives.add("KV20");
    run();
    EXPECT_EQ(system.callsStartingWith("delete"), (Strings{"delete " + directory + "\\Wnaspi32.dll"}));
}

}  // namespace
}  // namespace tindra::testing
