// The drive scan: window outcomes, preselection, boot and safe state, the queue pass and the key
// rules of a plain image.
#include "EngineFixture.h"
#include "text/Messages.h"

namespace tindra::testing {
namespace {

using Strings = std::vector<std::string>;

// Adds nothing to EngineFixture: each test starts with a fresh program, the plain LKM-310 slot
// with revision KV23, no drives, and a Ui that answers Yes unless told otherwise.
struct DriveScanTest : EngineFixture {};

// With no drives the scripted support info reports none, so the scan stops before listing: one
// information box, a hidden list and hidden controls, while the update field still shows the
// slot's revision.
TEST_F(DriveScanTest, NoDeviceHidesListAndButtonsAndSaysSo) {
    EXPECT_EQ(startAndClose(), 0);
    EXPECT_FALSE(form().cbDrv.visible);
    EXPECT_FALSE(form().pCtrlVisible);
    EXPECT_EQ(form().Panel1.caption, "Can't recognize device!");
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], (MessageBoxRequest{MessageNoDevice, std::string("Tindra"), MessageIcon::Information,
                                                 MessageButtons::Ok}));
    EXPECT_EQ(form().Caption, " TindraXL v7.60");
    EXPECT_EQ(form().eUpdateText, "KV23");
}

// Drives that refuse vendor commands are listed but never lead to the administrator question; with
// no vendor drive, entry 0 becomes current and nothing is queued.
TEST_F(DriveScanTest, NoCompatibleDriveAsksNothingAndSelectsTheFirstEntry) {
    drives.add().acceptsVendorCommands = false;
    drives.add().acceptsVendorCommands = false;
    EXPECT_EQ(startAndClose(), 0);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(form().cbDrv.items.size(), 2u);
    EXPECT_EQ(form().cbDrv.itemIndex, 0);
    EXPECT_FALSE(form().pCtrlVisible);
    EXPECT_EQ(form().Panel1.caption, "No compatible device is detected!");
    EXPECT_EQ(program.drive.CurrentDrive, 0);
    EXPECT_TRUE(queue().empty());
}

// Each entry is vendor (8 columns), product (16) and revision (4), blank-padded by setIdentity, so
// the shorter product DVD LKM-310 leaves five blanks before KV20. Drives 0 and 1 accept vendor
// commands and drive 2 does not, so the last vendor drive, index 1, is preselected.
TEST_F(DriveScanTest, ListsIdentityTextsAndPreselectsTheLastVendorDrive) {
    drives.add("KV20").setIdentity("NORLO", "DVD LKM-310", "KV20");
    drives.add("KV21");
    drives.add("KV22").acceptsVendorCommands = false;
    // Byte 20 is product column 4, the R of DVD-RW, which shows up as ? in the second entry.
    drives.drives[1].inquiryData[20] = 0;  // a zero byte hides nothing behind it: shown as the replacement
    EXPECT_EQ(startAndClose(), 0);
    EXPECT_EQ(form().cbDrv.items,
              (Strings{"NORLO   DVD LKM-310     KV20", "NORLO   DVD-?W LKM-310  KV21", "NORLO   DVD-RW LKM-310  KV22"}));
    EXPECT_EQ(form().cbDrv.itemIndex, 1);
    EXPECT_TRUE(form().pCtrlVisible);
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages[0], (MessageBoxRequest{MessageAdministrator, std::string("Tindra"), MessageIcon::Information,
                                                 MessageButtons::YesNo}));
}

// Drive 1 gives no inquiry answer, so the list has one entry, yet CurrentDrive is 1: the
// preselection counts device table positions, not list positions.
TEST_F(DriveScanTest, PreselectedDriveWithoutListEntryIsStillTheCurrentOne) {
    drives.add().acceptsVendorCommands = false;
    drives.add().answersInquiry = false;
    ui.answer(MessageAnswer::No);
    startAndClose();
    EXPECT_EQ(form().cbDrv.items.size(), 1u);
    EXPECT_EQ(program.drive.CurrentDrive, 1);
}

// The slot targets LHM-610, so drive 1, with product DVD-RW LHM-610 and revision BOOT, is in boot
// state even though it refuses vendor commands. It is queued at its table position, while drive 2
// refuses the vendor information read and is left out.
TEST_F(DriveScanTest, BootDriveIsQueuedWithoutQueuePassCommandsAndOnlyItself) {
    slot = makePlainSlot("LHM-610");
    program.package.slot = slot.get();
    drives.add("KV20");
    auto& boot = drives.add("BOOT");
    boot.setIdentity("NORLO", "DVD-RW LHM-610", "BOOT");  // this build's model: flashed without checks
    boot.acceptsVendorCommands = false;
    drives.add("XX20").acceptsVendorCommands = false;
    EXPECT_EQ(startAndClose(), 0);
    EXPECT_EQ(program.update.BootStateFlag, 1);
    EXPECT_EQ(program.update.DriveInBootState, (std::array<std::uint8_t, DeviceTableSize>{0, 1, 0}));
    EXPECT_EQ(form().cbDrv.itemIndex, 0) << "the vendor drive wins the preselection";
    EXPECT_EQ(queue(), (std::vector<std::uint8_t>{0, 1})) << "the drive that gives no vendor information is skipped";
    // The boot-state drive: listing inquiry and probe only, nothing after the administrator question.
    EXPECT_EQ(drives.commandsOf(1).size(), 2u);
    // The others go through the queue pass's checks.
    for (std::size_t d : {0u, 2u}) {
        const auto commands = drives.commandsOf(d);
        ASSERT_GE(commands.size(), 3u) << d;
        // Command 2 is the queue pass's vendor information read: drive 0 answers it, and drive 2's
        // refusal ends its examination.
        EXPECT_EQ(commands[2], d == 0 ? "readVendorInfo" : "vendor E02 refused") << d;
    }
    EXPECT_EQ(drives.commandsOf(0).back(), "readConfigPage 7") << "the key rule read the page";
}

// A drive identity checked against the slot's TargetModel, and whether the scan should report boot
// state; setIdentity writes the product and revision into the INQUIRY data.
struct StateCase {
    const char* model;
    const char* product;   // INQUIRY bytes 16..31
    const char* revision;  // INQUIRY bytes 32..35
    bool bootState;
};

class StateTestTable : public DriveScanTest, public ::testing::WithParamInterface<StateCase> {};

// The drive refuses vendor commands, so the controls appear only when boot or safe state is found,
// and pCtrlVisible follows BootStateFlag.
TEST_P(StateTestTable, BootOrSafeByModel) {
    const StateCase& c = GetParam();
    slot = makePlainSlot(c.model);
    program.package.slot = slot.get();
    auto& drive = drives.add();
    drive.setIdentity("NORLO", c.product, c.revision);
    drive.acceptsVendorCommands = false;
    startAndClose();
    EXPECT_EQ(program.update.BootStateFlag, c.bootState ? 1 : 0);
    EXPECT_EQ(form().pCtrlVisible, c.bootState);
}

// The rows show two rules. For LHM-610 the product must be DVD-RW plus the model and the revision
// must be BOOT in exactly that case; lower-case boot fails. For the safe-state models LKM-310 and
// LKM-320 the product must be DVD SAFE plus the model, and BOOT alone does not count. LKM-330 is
// on no safe list, so DVD SAFE gives nothing there.
INSTANTIATE_TEST_SUITE_P(
    Models, StateTestTable,
    ::testing::Values(StateCase{"LHM-610", "DVD-RW LHM-610", "BOOT", true},
                      StateCase{"LHM-610", "DVD SAFE LHM-610", "KV20", false},
                      StateCase{"LKM-310", "DVD-RW LKM-310", "BOOT", false},
                      StateCase{"LKM-310", "DVD SAFE LKM-310", "KV20", true},
                      StateCase{"LKM-320", "DVD SAFE LKM-320", "KV20", true},
                      StateCase{"LKM-330", "DVD SAFE LKM-330", "KV20", false},
                      StateCase{"LHM-610", "DVD-RW LHM-610", "boot", false}));

// Answering No ends the run before the queue pass: drive 0 sees only the listing's inquiry and
// probe, the program terminates, and the last system call frees the ASPI library.
TEST_F(DriveScanTest, DeclinedAdministratorQuestionEndsWithoutAnotherCommand) {
    drives.add();
    ui.answer(MessageAnswer::No);
    EXPECT_EQ(startAndClose(), 0);
    EXPECT_TRUE(ui.terminated);
    // Passes if the message loop never ran, or if it ran only up to termination.
    EXPECT_FALSE(ui.loopRan && !ui.terminated);
    EXPECT_EQ(drives.log, (Strings{"d0 inquiry", "d0 probeVendorCommands"}));
    EXPECT_EQ(system.calls.back(), "free C:\\Tindra\\wnaspi32.dll");
}

// Six drives against the slot's KV23 show each skip reason of the queue pass. None of them raises
// a message, and the queue keeps table order: 0, then 5.
TEST_F(DriveScanTest, QueuePassSkipsSilentlyAndKeepsDeviceTableOrder) {
    drives.add("KV20");                          // queued
    drives.add("KV20").vendorInfoReadable = false;  // skipped: no vendor information
    drives.add("LV20");                          // skipped: another firmware line
    drives.add("KV20").pageReadable = false;     // skipped: page 7 not read, so not judged
    drives.add("kv20");                          // skipped: the drive's letters are not upper-cased
    drives.add("KV99");                          // queued
    // The expected variant digit 7 comes from this byte; every other drive keeps add's default of
    // 3.
    drives.drives[5].vendorInfo[79] = '7';
    EXPECT_EQ(startAndClose(), 0);
    EXPECT_EQ(queue(), (std::vector<std::uint8_t>{0, 5}));
    EXPECT_EQ(ui.messages.size(), 1u) << "only the administrator question";
    EXPECT_EQ(program.update.DriveVariantDigit, 7);
    // Drive 1 stops at the failed vendor information read. Drive 3 passes it, is inquired and
    // probed again, and then fails the page 7 read.
    EXPECT_EQ(drives.commandsOf(1), (Strings{"inquiry", "probeVendorCommands", "readVendorInfo"}));
    EXPECT_EQ(drives.commandsOf(3), (Strings{"inquiry", "probeVendorCommands", "readVendorInfo", "inquiry",
                                             "probeVendorCommands", "readConfigPage 7"}));
    // The package values come from makePlainSlot's header bytes: start 0, length 0x1A0000, blocks
    // of 0x8000, and a time-out of 0x3C, which is 60 seconds.
    EXPECT_EQ(program.update.ImageVersion, 23);
    EXPECT_EQ(program.package.startOffset, 0u);
    EXPECT_EQ(program.package.length, 0x1A0000u);
    EXPECT_EQ(program.package.blockSize, 0x8000u);
    EXPECT_EQ(program.package.timeoutSeconds, 60u);
}

// LV20's first letter differs from the slot's KV23, which would normally skip the drive as another
// firmware line. PRV-550 is on the exemption list, so drive 0 is queued.
TEST_F(DriveScanTest, FirstLetterExemptionOfPrv550) {
    slot = makePlainSlot("PRV-550");
    program.package.slot = slot.get();
    drives.add("LV20");
    startAndClose();
    EXPECT_EQ(queue(), (std::vector<std::uint8_t>{0}));
}

// Drive 1's refused probe during the queue pass stops the whole pass with a second box that has no
// caption and no icon. Drive 0 stays queued, drive 2 keeps only its listing commands, and the
// window still opens.
TEST_F(DriveScanTest, VendorProbeRefusedInQueuePassEndsThePassWithAMessage) {
    drives.add("KV20");
    drives.add("KV20").acceptsProbe = false;  // reads its vendor information, refuses the probe
    drives.add("KV20");
    EXPECT_EQ(startAndClose(), 0);
    EXPECT_EQ(queue(), (std::vector<std::uint8_t>{0}));
    EXPECT_EQ(messageTexts(), (Strings{MessageAdministrator, MessageNoVendorCommands}));
    EXPECT_EQ(ui.messages[1], (MessageBoxRequest{MessageNoVendorCommands, std::nullopt, MessageIcon::None,
                                                 MessageButtons::Ok}));
    EXPECT_EQ(drives.commandsOf(2), (Strings{"inquiry", "probeVendorCommands"})) << "drive 2 is not examined";
    EXPECT_TRUE(form().pCtrlVisible);
    EXPECT_TRUE(ui.loopRan);
}

// Six key bytes at page 7 offset 122 and at image offset 0x190000 + 1018, each byte followed by
// its complement when intact, together with the expected queueing and page write.
struct KeyCase {
    const char* name;
    std::array<std::uint8_t, 6> page;
    std::array<std::uint8_t, 6> image;
    bool queued;
    bool pageWritten;
};

class PlainKeyRule : public DriveScanTest, public ::testing::WithParamInterface<KeyCase> {};

// Byte 100 is a marker outside the key: a repaired page must come back with that byte unchanged
// and with the image's six key bytes at offset 122.
TEST_P(PlainKeyRule, QueuesAndRepairs) {
    const KeyCase& c = GetParam();
    std::memcpy(slot->FirmwareImage + 0x190000 + 1018, c.image.data(), 6);
    auto& drive = drives.add("KV20");
    std::copy(c.page.begin(), c.page.end(), drive.page7.begin() + 122);
    drive.page7[100] = 0x5A;
    startAndClose();
    EXPECT_EQ(queue().size(), c.queued ? 1u : 0u);
    const auto commands = drives.commandsOf(0);
    EXPECT_EQ(commands.back() == "writeConfigPage 7 128", c.pageWritten);
    if (c.pageWritten) {
        EXPECT_TRUE(std::equal(c.image.begin(), c.image.end(), drives.drives[0].page7.begin() + 122));
        EXPECT_EQ(drives.drives[0].page7[100], 0x5A) << "the rest of the page goes back as read";
    }
}

// A pair is intact when its bytes sum to 0xFF, e.g. 0x11 + 0xEE. Matching intact keys queue the
// drive without a write, while different intact keys block it. A damaged page pair such as 0x22 +
// 0xDC = 0xFE is rewritten from an intact image. A damaged image pair such as 0x33 + 0xCD still
// queues the drive but writes nothing.
INSTANTIATE_TEST_SUITE_P(
    Keys, PlainKeyRule,
    ::testing::Values(
        KeyCase{"BothIntactSameKey", {0x11, 0xEE, 0x22, 0xDD, 0x33, 0xCC}, {0x11, 0xEE, 0x22, 0xDD, 0x33, 0xCC}, true, false},
        KeyCase{"BothIntactOtherKey", {0x11, 0xEE, 0x22, 0xDD, 0x34, 0xCB}, {0x11, 0xEE, 0x22, 0xDD, 0x33, 0xCC}, false, false},
        KeyCase{"PagePairSums254", {0x11, 0xEE, 0x22, 0xDC, 0x33, 0xCC}, {0x44, 0xBB, 0x55, 0xAA, 0x66, 0x99}, true, true},
        KeyCase{"ImageDamaged", {0x11, 0xEE, 0x22, 0xDC, 0x33, 0xCC}, {0x11, 0xEE, 0x22, 0xDD, 0x33, 0xCD}, true, false},
        KeyCase{"ImageDamagedPageIntactOtherKey", {0x01, 0xFE, 0x02, 0xFD, 0x03, 0xFC}, {0x11, 0xEE, 0x22, 0xDD, 0x33, 0x00}, true, false}),
    CaseName());

// Lower-case revision letters are shown upper-cased and stored as the image's revision letters,
// and a non-empty revision enables Update.
TEST_F(DriveScanTest, RevisionIsShownUpperCasedAndEmptyRevisionLeavesUpdateDisabled) {
    slot = makePlainSlot("LKM-310", "kv2a");
    program.package.slot = slot.get();
    startAndClose();
    EXPECT_EQ(form().eUpdateText, "KV2A");
    EXPECT_EQ(program.update.ImageRevisionLetters, (std::array<std::uint8_t, 2>{'K', 'V'}));
    EXPECT_TRUE(form().bbFlashEnabled);

    // The empty-revision half runs on a second program with its own Ui and system, because the
    // fixture's program has already run its start-up.
    fakes::ScriptedUi ui2;
    fakes::VirtualSystem system2;
    Program program2{ui2, system2};
    auto empty = makePlainSlot("LKM-310", "");
    program2.package.slot = empty.get();
    // Closes the window from the message loop, as startAndClose does for the fixture's program.
    ui2.inLoop([](TForm1& f) { f.FormClose(); });
    startProgram(program2, {"tindra.exe"});
    EXPECT_EQ(program2.Form1->eUpdateText, "");
    EXPECT_FALSE(program2.Form1->bbFlashEnabled);
}

}  // namespace
}  // namespace tindra::testing
