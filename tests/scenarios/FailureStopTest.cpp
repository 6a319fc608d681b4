// Every stop of the update run and the upload procedures, end to end: the message with its
// caption, icon and buttons, the close box, the exit status (0 for a refusal of the drive or of the
// user, 1 for an error that left the drive not updated, 5 for a failed commit or save), the last
// command each drive got and nothing sent after the layer was unloaded. Also the reload wait and the commit that fails or
// times out while the drive took the image after all.
#include "PackageBuilder.h"
#include "ScenarioFixture.h"
#include "update/UpdateRun.h"

namespace tindra::scenarios {
namespace {

using Setup = void (*)(Scenario&, sim::DriveConfig&);

struct StopCase {
    const char* name;
    const char* family;
    Setup setup;
    Strings messages;      // after the administrator question; the last one is the stop (or the success)
    bool closeBoxBack;
    int exitStatus;
    std::string lastCommand;
    bool blockWritten;     // any block reached the flash
};

sim::Fault fault(sim::FaultKind kind, std::uint32_t at = 1, std::uint32_t times = 1) {
    sim::Fault f;
    f.kind = kind;
    f.at = at;
    f.times = times;
    return f;
}

class Stops : public Scenario, public ::testing::WithParamInterface<StopCase> {};

TEST_P(Stops, MessageCloseBoxAndExitStatus) {
    const StopCase& c = GetParam();
    useFamily(c.family);
    auto& drive = addDrive(0);
    drive.reloadMs = 0;
    c.setup(*this, drive);
    ui.defaultAnswer = MessageAnswer::Yes;

    EXPECT_EQ(run(), c.exitStatus);
    Strings expected{MessageAdministrator};
    expected.insert(expected.end(), c.messages.begin(), c.messages.end());
    EXPECT_EQ(messageTexts(), expected);
    const auto& last = ui.messages.back();
    if (last.text == MessageUpdateSuccessful) {
        EXPECT_EQ(last.caption, std::string("Tindra "));
    } else if (last.text == MessagePageLetterMismatch) {
        EXPECT_EQ(last, (MessageBoxRequest{last.text, std::string("Tindra"), MessageIcon::Information, MessageButtons::Ok}));
    } else if (last.text == MessageSameImage) {
        EXPECT_EQ(last, (MessageBoxRequest{last.text, std::string("Tindra"), MessageIcon::Information, MessageButtons::YesNo}));
    } else {
        EXPECT_EQ(last, (MessageBoxRequest{last.text, std::nullopt, MessageIcon::None, MessageButtons::Ok}))
            << "no caption of its own, no icon, OK";
    }
    if (last.text != MessageUpdateSuccessful) {
        EXPECT_EQ(form().borderIcons.systemMenu, c.closeBoxBack);
        EXPECT_TRUE(system.callsStartingWith("restart").empty());
    }
    EXPECT_EQ(commands(0).back(), c.lastCommand);
    EXPECT_EQ(driveState(0).blocksWritten > 0, c.blockWritten);
    EXPECT_TRUE(nothingSentAfterUnload());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Stops,
    ::testing::Values(
        StopCase{"BlockRejected", "A", [](Scenario&, sim::DriveConfig& d) { d.faults.push_back(fault(sim::FaultKind::RejectBlock, 3)); },
                 {MessageError911}, true, 1, cdb::block(0x10000, 0x8000), true},
        StopCase{"CommitFailsOldRevision", "A",
                 [](Scenario&, sim::DriveConfig& d) { d.faults.push_back(fault(sim::FaultKind::CommitFails)); },
                 {MessageError972}, true, 5, cdb::inquiry(), true},
        StopCase{"CommitFailsButImageRevisionReported", "A",
                 [](Scenario&, sim::DriveConfig& d) {
                     d.revision = "KA31";
                     d.faults.push_back(fault(sim::FaultKind::CommitFails));
                 },
                 {MessageSameImage, MessageUpdateSuccessful}, true, 0, cdb::inquiry(), true},
        StopCase{"CommitTimesOutButDriveTookTheImage", "A",
                 [](Scenario&, sim::DriveConfig& d) {
                     sim::Fault slow = fault(sim::FaultKind::CommitSlow);
                     slow.durationMs = 70000;
                     d.faults.push_back(slow);
                 },
                 {MessageTimeOut, MessageUpdateSuccessful}, true, 0, cdb::inquiry(), true},
        StopCase{"PackageWithoutSectionForTheDrive", "B-package",
                 [](Scenario&, sim::DriveConfig& d) {
                     d.firmwareState = sim::FirmwareState::Boot;  // queued without a look at its key
                     d.setKey(0x01, 0x02, 0x03);
                 },
                 {MessageDeviceDoesNotMatch}, false, 0, cdb::readPage(), false},
        StopCase{"UpperRegionVariant", "C", [](Scenario&, sim::DriveConfig& d) { d.variantDigit = '4'; },
                 {MessageError978}, false, 1, cdb::readVendorInfo(), false},
        StopCase{"MainRegionVariant", "C",
                 [](Scenario& s, sim::DriveConfig& d) {
                     s.set.profile.commitFlags = 0;
                     d.variantDigit = '4';
                 },
                 {MessageError979}, false, 1, cdb::readVendorInfo(), false},
        StopCase{"UpperRegionCommitFails", "C",
                 [](Scenario&, sim::DriveConfig& d) { d.faults.push_back(fault(sim::FaultKind::CommitFails)); },
                 {MessageError972}, true, 5, cdb::commit(1), true},
        // The upper region's commit holds; the main region's fails and the drive still reports
        // its old revision after the plain three-second sleep.
        StopCase{"MainRegionCommitFailsOldRevision", "C",
                 [](Scenario&, sim::DriveConfig& d) { d.faults.push_back(fault(sim::FaultKind::CommitFails, 2)); },
                 {MessageError972}, true, 5, cdb::inquiry(), true},
        StopCase{"WriteBufferMode1", "writebuffer",
                 [](Scenario&, sim::DriveConfig& d) {
                     sim::Fault f = fault(sim::FaultKind::FailCommand);
                     f.cdbPrefix = {0x3B, 0x01};
                     d.faults.push_back(f);
                 },
                 {MessageWriteBuffer911}, true, 1, cdb::writeBuffer(1, 1, 0, 0, 0), false},
        StopCase{"WriteBufferMode6", "writebuffer",
                 [](Scenario&, sim::DriveConfig& d) { d.faults.push_back(fault(sim::FaultKind::RejectBlock, 2)); },
                 {MessageWriteBuffer912}, true, 1, cdb::writeBuffer(6, 0, 0x8000, 0x8000, 0), true},
        StopCase{"WriteBufferMode7", "writebuffer",
                 [](Scenario&, sim::DriveConfig& d) { d.faults.push_back(fault(sim::FaultKind::CommitFails)); },
                 {MessageWriteBuffer913}, true, 5, cdb::writeBuffer(7, 0, 0, 0, 0), true},
        StopCase{"UnitAttentionForever", "A",
                 [](Scenario&, sim::DriveConfig& d) { d.faults.push_back(fault(sim::FaultKind::UnitAttentionForever)); },
                 {MessageFlashMayError}, true, 1, cdb::testUnitReady(), true},
        // Unplugged while it answers UNIT ATTENTION: the wait ends on the first request nobody
        // answers and the INQUIRY tail gives up, long before the wait's two minutes.
        StopCase{"DriveVanishesWhileReloading", "A",
                 [](Scenario&, sim::DriveConfig& d) {
                     d.reloadMs = 600000;
                     sim::Fault vanishing = fault(sim::FaultKind::Vanishes);
                     vanishing.durationMs = 7000;
                     d.faults.push_back(vanishing);
                 },
                 {MessageFlashMayError}, true, 1, cdb::inquiry(), true},
        StopCase{"NoInquiryAnswerAfterUpload", "A",
                 [](Scenario&, sim::DriveConfig& d) { d.faults.push_back(fault(sim::FaultKind::InquiryStops, 4)); },
                 {MessageFlashMayError}, true, 1, cdb::inquiry(), true},
        StopCase{"PageLetterNotAccepted", "A", [](Scenario&, sim::DriveConfig& d) { d.page7[7] = 'Q'; },
                 {MessagePageLetterMismatch}, true, 0, cdb::readPage(), false},
        StopCase{"SameVersionNo", "A",
                 [](Scenario& s, sim::DriveConfig& d) {
                     d.revision = "KA31";
                     s.ui.answer(MessageAnswer::Yes);
                     s.ui.answer(MessageAnswer::No);
                 },
                 // The question comes after the page letter's check and before any write.
                 {MessageSameImage}, true, 0, cdb::readPage(), false}),
    CaseName());

TEST_F(Scenario, PackageSectionWithBadChecksumUploadsNothing) {
    useFamily("B");
    packtools::SyntheticImageRecipe recipe;
    auto image = packtools::syntheticImage(recipe);
    image[0x1000] ^= 0x01;  // the checksum word no longer balances
    const std::vector<packtools::SectionSource> sections{{image, recipe.key, "FW\\VKM310\\KV23"}};
    std::string error;
    auto package = packtools::buildPackage(set.profile.PackageSignature, sections, error);
    ASSERT_TRUE(package) << error;
    set.image = *package;
    addDrive(0);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(messageTexts(), (Strings{MessageAdministrator, MessageChecksumError}));
    EXPECT_FALSE(form().borderIcons.systemMenu);
    EXPECT_EQ(commands(0), (scanCommands() + runPrologue() + Strings{cdb::readPage()}));
    EXPECT_EQ(driveState(0).blocksWritten, 0u);
    EXPECT_TRUE(nothingSentAfterUnload());
}

struct ReloadCase {
    const char* name;
    sim::ReloadAnswer answer;
    std::uint64_t reloadMs;
    Strings tail;  // the drive's last commands, repeated runs shortened
};

class ReloadWait : public Scenario, public ::testing::WithParamInterface<ReloadCase> {};

TEST_P(ReloadWait, EndsOnReadyOrAnyAnswerButReloading) {
    useFamily("A");
    auto& drive = addDrive(0);
    drive.reloadAnswer = GetParam().answer;
    drive.reloadMs = GetParam().reloadMs;
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::No);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(ui.messages.back().text, MessageUpdateSuccessful);
    const Strings all = compressed(0);
    const Strings tail(all.end() - static_cast<std::ptrdiff_t>(GetParam().tail.size()), all.end());
    EXPECT_EQ(tail, GetParam().tail);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ReloadWait,
    ::testing::Values(
        ReloadCase{"BecomingReadyKeepsItWaiting", sim::ReloadAnswer::NotReady, 5500,
                   {cdb::commit(0), cdb::testUnitReady() + " x501", cdb::inquiry()}},
        ReloadCase{"UnitAttentionThenReady", sim::ReloadAnswer::UnitAttention, 5500,
                   {cdb::commit(0), cdb::testUnitReady() + " x501", cdb::inquiry()}}),
    CaseName());

// The sense bytes of the last UNIT ATTENTION stay in the record after the drive is gone; the wait
// must not take them for a fresh answer. One TEST UNIT READY meets the empty address, then the
// INQUIRY tail runs its four tries.
TEST_F(Scenario, VanishedDriveEndsTheReloadWaitAtOnce) {
    useFamily("A");
    auto& drive = addDrive(0);
    drive.reloadMs = 600000;
    sim::Fault vanishing = fault(sim::FaultKind::Vanishes);
    vanishing.durationMs = 7000;
    drive.faults.push_back(vanishing);
    ui.defaultAnswer = MessageAnswer::Yes;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(ui.messages.back().text, MessageFlashMayError);

    const auto& trace = emulator->trace();
    std::size_t lastUnitAttention = trace.size();
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].sense && trace[i].sense->key == sim::SenseUnitAttention.key) lastUnitAttention = i;
    }
    ASSERT_LT(lastUnitAttention, trace.size()) << "the drive reloaded before it went";
    Strings afterIt;
    for (std::size_t i = lastUnitAttention + 1; i < trace.size(); ++i) {
        if (trace[i].request == aspi::SC_EXEC_SCSI_CMD) afterIt.push_back(trace[i].cdbHex());
    }
    const Strings all = commands(0);
    ASSERT_GE(all.size(), 5u);
    const Strings lastFive(all.end() - 5, all.end());
    EXPECT_EQ(afterIt, lastFive);
    EXPECT_EQ(lastFive, (Strings{cdb::testUnitReady(), cdb::inquiry(), cdb::inquiry(), cdb::inquiry(), cdb::inquiry()}));
    EXPECT_LT(system.nowMs, ReloadWaitLimitMs) << "the wait did not run to its bound";
}

}  // namespace
}  // namespace tindra::scenarios
