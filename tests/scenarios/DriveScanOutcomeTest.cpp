// The drive scan end to end against the emulated drives: each way the window's construction can
// end (what the user is told, the window, the queue and the command blocks each drive got), the
// order in which the run takes the queue, drives in boot or safe state, the repair of a damaged page
// key, and the firmware line that only PRV-550 does not compare.
#include "PackageBuilder.h"
#include "ScenarioFixture.h"
#include "package/BigEndian.h"
#include "package/SectionFormat.h"

namespace tindra::scenarios {
namespace {

constexpr unsigned Block = 0x8000;

// The listing and probe passes only: the drive was not examined further.
Strings listed() { return {cdb::inquiry(), cdb::probe()}; }

struct ScanCase {
    const char* name;
    const char* family;
    void (*setup)(Scenario&);
    MessageAnswer administrator;          // the answer to the rights question
    std::vector<MessageBoxRequest> messages;
    std::vector<std::uint8_t> queue;      // UpdateQueue, in the order of queuing
    bool listVisible;
    bool ready;                           // pCtrl shown
    std::optional<std::string> panel;     // Panel1's caption where the window shows it
    int listIndex;                        // cbDrv's selection
    std::vector<Strings> commands;        // per drive, by target
    bool endedInConstruction;             // the message loop never ran
};

class ScanOutcome : public Scenario, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScanOutcome, MessagesWindowQueueAndCommands) {
    const ScanCase& c = GetParam();
    useFamily(c.family);
    c.setup(*this);
    ui.answer(c.administrator);

    EXPECT_EQ(run(false), 0);
    EXPECT_EQ(program.shell.ErrorLevel, 0);
    EXPECT_EQ(ui.messages, c.messages);
    const UpdateState& update = program.update;
    EXPECT_EQ(std::vector<std::uint8_t>(update.UpdateQueue.begin(), update.UpdateQueue.begin() + update.UpdateQueueCount),
              c.queue);
    EXPECT_EQ(form().cbDrv.visible, c.listVisible);
    EXPECT_EQ(form().pCtrlVisible, c.ready);
    if (c.panel) {
        EXPECT_EQ(form().Panel1.caption, *c.panel);
    }
    EXPECT_EQ(form().cbDrv.itemIndex, c.listIndex);
    for (std::size_t target = 0; target < c.commands.size(); ++target) {
        EXPECT_EQ(commands(static_cast<std::uint8_t>(target)), c.commands[target]) << "drive " << target;
    }
    EXPECT_EQ(ui.loopRan, !c.endedInConstruction);
    for (std::size_t target = 0; target < c.commands.size(); ++target) {
        EXPECT_EQ(driveState(static_cast<std::uint8_t>(target)).blocksWritten, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ScanOutcome,
    ::testing::Values(
        // A disk is no CD/DVD drive: nothing to list.
        ScanCase{"NoDrive", "A", [](Scenario& s) { s.config.addDrive(0, 0).deviceType = 0; }, MessageAnswer::Yes,
                 {captionedNotice(MessageNoDevice)}, {}, false, false, std::string(PanelNoDevice), -1, {{}}, false},
        ScanCase{"NoCompatibleDrive", "A",
                 [](Scenario& s) {
                     s.addDrive(0).vendorCommands = false;
                     s.addDrive(1).vendorCommands = false;
                 },
                 MessageAnswer::Yes, {}, {}, true, false, std::string(PanelNoCompatibleDevice), 0, {listed(), listed()},
                 false},
        ScanCase{"Declined", "A", [](Scenario& s) { s.addDrive(0); }, MessageAnswer::No, {administratorQuestion()}, {},
                 true, true, std::nullopt, 0, {listed()}, true},
        // A package without a section for a drive: DrivePlanTest (the program says so and ends with 1).
        // The second drive refuses the probe of the queue pass; the third is not examined.
        ScanCase{"StoppedByTheVendorProbe", "A",
                 [](Scenario& s) {
                     s.addDrive(0);
                     s.addDrive(1).faults.push_back(commandFails({0xF3, 0x0F, 0x00}, 2));
                     s.addDrive(2);
                 },
                 MessageAnswer::Yes, {administratorQuestion(), bareMessage(MessageNoVendorCommands)}, {0}, true, true,
                 std::nullopt, 2,
                 {scanCommands(), listed() + Strings{cdb::readVendorInfo(), cdb::inquiry(), cdb::probe()}, listed()},
                 false},
        // Skipped silently: no vendor information, another firmware line, another key, a page that
        // cannot be read (never written back).
        ScanCase{"CompleteWithSkippedDrives", "A",
                 [](Scenario& s) {
                     s.addDrive(0);
                     s.addDrive(1).faults.push_back(commandFails({0xF3, 0x0E, 0x02}));
                     s.addDrive(2).revision = "XA00";
                     s.addDrive(3).setKey(0x12, 0x34, 0x57);
                     s.addDrive(4).faults.push_back(faultOn(sim::FaultKind::PageReadFails));
                     s.addDrive(5);
                 },
                 MessageAnswer::Yes, {administratorQuestion()}, {0, 5}, true, true, std::nullopt, 5,
                 {scanCommands(), listed() + Strings{cdb::readVendorInfo()},
                  listed() + Strings{cdb::readVendorInfo(), cdb::inquiry()}, scanCommands(), scanCommands(),
                  scanCommands()},
                 false}),
    CaseName());

// With nothing queued the Update button refuses at once: no command, the close box stays off.
TEST_F(Scenario, EmptyQueueRefusesTheUpdate) {
    useFamily("A");
    addDrive(0).setKey(0x65, 0x43, 0x21);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(ui.messages, (std::vector<MessageBoxRequest>{administratorQuestion(), bareMessage(MessageDeviceDoesNotMatch)}));
    EXPECT_EQ(commands(0), scanCommands());
    EXPECT_FALSE(form().borderIcons.systemMenu);
    EXPECT_FALSE(form().bbFlashEnabled);
    EXPECT_FALSE(form().btnExitEnabled);
    EXPECT_TRUE(nothingSentAfterUnload());
}

TEST_F(Scenario, TheDriveQueuedLastIsUpdatedFirst) {
    useFamily("A");
    for (std::uint8_t target = 0; target < 3; ++target) addDrive(target);
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::No);

    EXPECT_EQ(run(), 0);
    EXPECT_EQ(ui.messages, (std::vector<MessageBoxRequest>{administratorQuestion(), restartQuestion()}));
    // Listing pass, probe pass and queue pass in DeviceTable order, then the run: 2, 1, 0, each
    // drive done before the next one starts.
    EXPECT_EQ(targetRuns(emulator->trace()), (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1, 2, 1, 0}));
    for (std::uint8_t target = 0; target < 3; ++target) {
        EXPECT_EQ(commands(target), (scanCommands() + runPrologue() + blocks(0, 52, Block) +
                                     Strings{cdb::commit(0), cdb::testUnitReady(), cdb::inquiry()}));
        EXPECT_TRUE(flashHolds(target, set.image, {{0, 0x1A0000}}));
        EXPECT_EQ(form().cbDrv.items[target], "NORLO   DVD-RW LHM-610  KA31");
    }
    EXPECT_EQ(form().cbDrv.itemIndex, 0) << "the last drive of the run stays selected";
}

// One drive in boot or safe state queues every drive without a command in the queue pass, and the
// run neither touches page 7 nor compares lines or versions. The other drive would fail each check:
// another line, the image's own version and a page letter the run refuses.
struct BootCase {
    const char* name;
    const char* family;
    sim::FirmwareState state;
    std::string otherRevision;
    Strings upload;
};

class BootState : public Scenario, public ::testing::WithParamInterface<BootCase> {};

// The drive in boot state is queued and flashed without checks; a healthy drive of another
// firmware line beside it goes through the queue pass and is skipped, as it would be alone.
TEST_P(BootState, QueuesTheBootDriveWithoutChecksAndChecksTheOthers) {
    const BootCase& c = GetParam();
    useFamily(c.family);
    addDrive(0).firmwareState = c.state;
    auto& other = addDrive(1);
    other.revision = c.otherRevision;
    other.page7[7] = 'Q';
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::No);

    EXPECT_EQ(run(), 0);
    EXPECT_EQ(program.update.BootStateFlag, 1);
    EXPECT_EQ(ui.messages, (std::vector<MessageBoxRequest>{administratorQuestion(), restartQuestion()}));
    EXPECT_EQ(commands(0), (listed() + Strings{cdb::inquiry()} + c.upload + Strings{cdb::testUnitReady(), cdb::inquiry()}));
    EXPECT_EQ(commands(1), (listed() + Strings{cdb::readVendorInfo(), cdb::inquiry()}))
        << "the other line's drive: no page write, block or commit";
    EXPECT_EQ(driveState(0).page7[7], 'O');
    EXPECT_EQ(driveState(1).page7[7], 'Q');
    EXPECT_TRUE(flashHolds(1, set.image, {}));
    EXPECT_EQ(form().cbDrv.itemIndex, 0);
}

INSTANTIATE_TEST_SUITE_P(
    States, BootState,
    ::testing::Values(BootCase{"BootFamilyA", "A", sim::FirmwareState::Boot, "XA31",
                               blocks(0, 52, Block) + Strings{cdb::commit(0)}}),
    CaseName());

// LKM-310 looks for "SAFE" and queues the drive in safe state without a check, like a drive in
// boot state; the healthy drive of another line is skipped by the queue pass. The model belongs to
// no upload family, so the run refuses the drive it takes with Error 911 instead of calling an
// update that sent nothing a success.
TEST_F(Scenario, SafeStateDriveOfAModelWithoutUploadIsRefused) {
    useFamily("safe");
    addDrive(0).firmwareState = sim::FirmwareState::Safe;
    addDrive(1).revision = "XS10";
    ui.answer(MessageAnswer::Yes);

    EXPECT_EQ(run(), 1);
    EXPECT_EQ(program.update.BootStateFlag, 1);
    EXPECT_EQ(ui.messages, (std::vector<MessageBoxRequest>{administratorQuestion(), bareMessage(MessageError911)}));
    EXPECT_EQ(commands(0), (listed() + Strings{cdb::inquiry()})) << "the drive in safe state, refused";
    EXPECT_EQ(commands(1), (listed() + Strings{cdb::readVendorInfo(), cdb::inquiry()})) << "skipped by the queue pass";
    for (std::uint8_t target = 0; target < 2; ++target) {
        EXPECT_TRUE(flashHolds(target, set.image, {})) << "drive " << int{target};
    }
    EXPECT_NE(form().StatusBar1Text, "Update Successful");
    EXPECT_TRUE(nothingSentAfterUnload());
}

// A damaged key in the drive's page: page 7 goes back with the image's (plain) or the matching
// section's (package) key field when that one is intact; the drive is queued either way. A package
// never moves a drive to the other section's key: the drive keeps its own firmware line.
using KeyField6 = std::array<std::uint8_t, 6>;

struct RepairCase {
    const char* name;
    const char* family;
    KeyField6 pageField;
    int damagedField;      // 1: the image's (or first section's) own field has a pair that is off by one; 2: the second section's
    bool written;          // page 7 went back in the scan
    KeyField6 finalField;  // what page 7 holds at the end
    bool firstSectionUploaded;
};

// Two sections with their own contents; the drive keys select them.
struct TwoSections {
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> second;
};

TwoSections useTwoSectionPackage(Scenario& s) {
    s.useFamily("B");
    packtools::SyntheticImageRecipe first;
    first.seed = 31;
    packtools::SyntheticImageRecipe second;
    second.seed = 32;
    second.revision = "KV24";
    second.key = {0x21, 0x43, 0x65};
    TwoSections images{packtools::syntheticImage(first), packtools::syntheticImage(second)};
    const std::vector<packtools::SectionSource> sections{{images.first, first.key, "FW\\VKM310\\KV23"},
                                                         {images.second, second.key, "FW\\VKM310\\KV24"}};
    std::string error;
    auto package = packtools::buildPackage(s.set.profile.PackageSignature, sections, error);
    EXPECT_TRUE(package) << error;
    if (package) s.set.image = *package;
    return images;
}

class KeyRepair : public Scenario, public ::testing::WithParamInterface<RepairCase> {};

TEST_P(KeyRepair, PageWrittenBackWithTheImagesKeyField) {
    const RepairCase& c = GetParam();
    const bool package = std::string(c.family) == "package";
    TwoSections sections;
    std::uint32_t imageKeyAt = 0;
    if (package) {
        sections = useTwoSectionPackage(*this);
        // The second section's header follows the first one's compressed data.
        const std::uint32_t firstCompressed = readBigEndian32(set.image.data() + SectionCompressedSizeOffset);
        imageKeyAt = c.damagedField == 2 ? SectionHeaderSize + firstCompressed + SectionKeyOffset : SectionKeyOffset;
    } else {
        useFamily(c.family);
        imageKeyAt = set.profile.bootAreaOffset + 1018;
    }
    // A complement byte: the key bytes that select the section stay as they are.
    if (c.damagedField != 0) set.image[imageKeyAt + 3] ^= 0x01;
    auto& drive = addDrive(0);
    drive.setKeyField(c.pageField);
    drive.revision = "KV00";
    // The second section carries version 24: the drive comes back on it.
    drive.newRevision = package && !c.firstSectionUploaded ? "KV24" : set.profile.revision;
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::No);

    EXPECT_EQ(run(), 0);
    EXPECT_EQ(ui.messages, (std::vector<MessageBoxRequest>{administratorQuestion(), restartQuestion()}));
    const Strings scan = scanCommands(c.written);
    const Strings all = commands(0);
    ASSERT_GE(all.size(), scan.size());
    EXPECT_EQ(Strings(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(scan.size())), scan);
    EXPECT_EQ(all[scan.size()], cdb::inquiry()) << "the run starts after the scan, with the drive's identity";
    const auto page = driveState(0).page7;
    KeyField6 field{};
    std::copy(page.begin() + 122, page.begin() + 128, field.begin());
    EXPECT_EQ(field, c.finalField);
    EXPECT_EQ(page[5], 0xF1);
    EXPECT_EQ(page[6], 0xF1);
    if (package) {
        EXPECT_TRUE(flashHolds(0, c.firstSectionUploaded ? sections.first : sections.second, {{0, 0x1A0000}}));
    } else {
        EXPECT_TRUE(flashHolds(0, set.image, {{0, 0x1A0000}}));
    }
}

KeyField6 keyField(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    return {a, static_cast<std::uint8_t>(~a), b, static_cast<std::uint8_t>(~b), c, static_cast<std::uint8_t>(~c)};
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyRepair,
    ::testing::Values(
        // The pair at 124/125 sums to 254.
        RepairCase{"PlainPageDamaged", "A", {0x12, 0xED, 0x34, 0xCA, 0x56, 0xA9}, 0, true,
                   keyField(0x12, 0x34, 0x56), false},
        RepairCase{"PlainPageOfAnotherKeyDamaged", "A", {0x77, 0x88, 0x66, 0x99, 0x55, 0xAB}, 0, true,
                   keyField(0x12, 0x34, 0x56), false},
        RepairCase{"PlainImageKeyDamagedToo", "A", {0x12, 0xED, 0x34, 0xCA, 0x56, 0xA9}, 1, false,
                   {0x12, 0xED, 0x34, 0xCA, 0x56, 0xA9}, false},
        // The second section matched the drive's key bytes: the page gets the second section's
        // field back, and the run uploads the second section.
        RepairCase{"PackageSecondSectionMatched", "package", {0x21, 0xDE, 0x43, 0xBB, 0x65, 0x9A}, 0, true,
                   keyField(0x21, 0x43, 0x65), false},
        RepairCase{"PackageFirstSectionMatched", "package", {0x12, 0xED, 0x34, 0xCB, 0x56, 0x00}, 0, true,
                   keyField(0x12, 0x34, 0x56), true},
        // The first section's field does not matter to a drive of the second section.
        RepairCase{"PackageOtherSectionFieldDamaged", "package", {0x21, 0xDE, 0x43, 0xBB, 0x65, 0x9A}, 1, true,
                   keyField(0x21, 0x43, 0x65), false},
        RepairCase{"PackageMatchedSectionFieldDamaged", "package", {0x21, 0xDE, 0x43, 0xBB, 0x65, 0x9A}, 2, false,
                   {0x21, 0xDE, 0x43, 0xBB, 0x65, 0x9A}, false}),
    CaseName());

// Only PRV-550 takes a drive of another firmware line; for every other model the scan skips it
// silently and the Update button then refuses.
struct LineCase {
    const char* name;
    const char* family;
    std::string revision;
    std::vector<MessageBoxRequest> messages;
    Strings (*commands)();
};

Strings writeBufferUpdate() {
    Strings s = scanCommands() + runPrologue() + Strings{cdb::writeBuffer(1, 1, 0, 0, 0)};
    for (unsigned i = 0; i < 52; ++i) s.push_back(cdb::writeBuffer(6, 0, i * Block, Block, 0));
    return s + Strings{cdb::writeBuffer(7, 0, 0, 0, 0), cdb::testUnitReady(), cdb::inquiry()};
}
Strings skippedAfterInquiry() { return listed() + Strings{cdb::readVendorInfo(), cdb::inquiry()}; }

class FirmwareLine : public Scenario, public ::testing::WithParamInterface<LineCase> {};

TEST_P(FirmwareLine, OnlyPrv550IgnoresTheFirstLetter) {
    const LineCase& c = GetParam();
    useFamily(c.family);
    addDrive(0).revision = c.revision;
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::No);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(ui.messages, c.messages);
    EXPECT_EQ(commands(0), c.commands());
    EXPECT_TRUE(nothingSentAfterUnload());
}

INSTANTIATE_TEST_SUITE_P(
    Table, FirmwareLine,
    ::testing::Values(LineCase{"Prv550", "writebuffer", "XR00", {administratorQuestion(), restartQuestion()},
                               writeBufferUpdate},
                      LineCase{"Lhm610", "A", "XA00",
                               {administratorQuestion(), bareMessage(MessageDeviceDoesNotMatch)}, skippedAfterInquiry}),
    CaseName());

}  // namespace
}  // namespace tindra::scenarios
