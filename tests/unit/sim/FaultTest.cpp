// One fault of each kind, at the occurrence configured.
#include <gtest/gtest.h>

#include <string>

#include "SimRequests.h"

namespace tindra::sim::test {
namespace {

// Builds one drive at 0:1 that a commit takes to LH11, carrying the single fault given.
Emulator withFault(const Fault& fault) {
    SimConfig config;
    DriveConfig& drive = config.addDrive(0, 1);
    drive.newRevision = "LH11";
    drive.faults.push_back(fault);
    return Emulator(config);
}

TEST(EmulatorFaults, CommandFailsWithItsSenseAtTheNthOccurrence) {
    // faultAt picks the occurrence: here the second matching command fails.
    Fault fault = faultAt(FaultKind::FailCommand, 2);
    // A prefix of only opcode 0x00 matches every TEST UNIT READY.
    fault.cdbPrefix = {0x00};
    fault.sense = SenseCode{0x02, 0x04, 0x00};
    Emulator emulator = withFault(fault);
    Exec ready = testUnitReady(0, 1);
    // The first occurrence passes, the second fails with the configured sense, and the third
    // passes again, since this fault fires only once.
    EXPECT_EQ(run(emulator, ready), aspi::SS_COMP);
    EXPECT_EQ(run(emulator, ready), aspi::SS_ERR);
    EXPECT_EQ(ready.sense(), (SenseCode{0x02, 0x04, 0x00}));
    EXPECT_EQ(run(emulator, ready), aspi::SS_COMP);
}

TEST(EmulatorFaults, BlockRejected) {
    Emulator emulator = withFault(faultAt(FaultKind::RejectBlock, 2));
    Exec first = writeBlock(0, 1, 0, 16);
    EXPECT_EQ(run(emulator, first), aspi::SS_COMP);
    Exec second = writeBlock(0, 1, 16, 16);
    // A zero byte differs from the erased 0xFF, so the flash check below shows that the block
    // never landed.
    second.buffer[0] = 0;
    EXPECT_EQ(run(emulator, second), aspi::SS_ERR);
    EXPECT_EQ(second.sense(), SenseWriteError);
    EXPECT_EQ(emulator.driveState(0, 1)->flash[16], 0xFF);
    // Only the first block counts.
    EXPECT_EQ(emulator.driveState(0, 1)->blocksWritten, 1u);
}

TEST(EmulatorFaults, CommitFailsWithoutReload) {
    Emulator emulator = withFault(faultAt(FaultKind::CommitFails, 1));
    Exec take = commit(0, 1, 0);
    EXPECT_EQ(run(emulator, take), aspi::SS_ERR);
    EXPECT_EQ(take.sense(), SenseInternalFailure);
    // 20000 ms is the commit's duration, and the failure is reported only when that time ends.
    EXPECT_EQ(emulator.nowMs(), 20000u);  // the failure comes after the commit time
    Exec ready = testUnitReady(0, 1);
    // No reload follows: the drive answers at once and keeps LH10.
    EXPECT_EQ(run(emulator, ready), aspi::SS_COMP);
    EXPECT_EQ(emulator.driveState(0, 1)->revision, "LH10");
}

TEST(EmulatorFaults, CommitSlowerThanTheTimeout) {
    Fault fault = faultAt(FaultKind::CommitSlow, 1);
    fault.durationMs = 90000;
    Emulator emulator = withFault(fault);
    Exec take = commit(0, 1, 0);
    EXPECT_EQ(run(emulator, take), aspi::SS_COMP);
    // The commit completes good, but the clock shows it took the full 90000 ms.
    EXPECT_EQ(emulator.nowMs(), 90000u);
}

TEST(EmulatorFaults, NeverBackAfterTheCommit) {
    Emulator emulator = withFault(faultAt(FaultKind::NeverBack, 1));
    Exec take = commit(0, 1, 0);
    EXPECT_EQ(run(emulator, take), aspi::SS_COMP);
    Exec ask = inquiry(0, 1);
    ask.srb.SenseArea[2] = 6;  // left from an earlier request
    const std::uint64_t sent = emulator.nowMs();
    EXPECT_EQ(run(emulator, ask), aspi::SS_ERR);
    // After the commit the drive never answers again. The request ends in a host-adapter time-out,
    // without sense data.
    EXPECT_EQ(ask.srb.SRB_HaStat, aspi::HASTAT_TIMEOUT);
    EXPECT_EQ(ask.srb.SenseArea[2], 6);  // no new sense
    EXPECT_EQ(emulator.nowMs() - sent, 30000u);  // the layer's default time-out
}

// Unplugged during the reload: answers as the drive until `ms` after the commit, then nobody is there.
TEST(EmulatorFaults, VanishesAfterTheCommit) {
    sim::Fault vanishing = faultAt(FaultKind::Vanishes, 1);
    vanishing.durationMs = 4000;
    Emulator emulator = withFault(vanishing);
    Exec take = commit(0, 1, 0);
    EXPECT_EQ(run(emulator, take), aspi::SS_COMP);
    const std::uint64_t committed = emulator.nowMs();
    // Within the 4000 ms the drive is still present and reloading, so it answers CHECK CONDITION.
    Exec before = testUnitReady(0, 1);
    EXPECT_EQ(run(emulator, before), aspi::SS_ERR);
    EXPECT_EQ(before.srb.SRB_TargStat, aspi::STATUS_CHKCOND) << "still there, reloading";
    // From 4000 ms after the commit on, the drive is gone.
    emulator.advanceTo(committed + 4000);
    for (Exec gone : {testUnitReady(0, 1), inquiry(0, 1)}) {
        gone.srb.SenseArea[2] = 6;  // left from the UNIT ATTENTION before
        const std::uint64_t sent = emulator.nowMs();
        EXPECT_EQ(run(emulator, gone), aspi::SS_ERR);
        // A selection time-out with GOOD target status means nobody answered, so no sense is
        // written and no time-out wait passes.
        EXPECT_EQ(gone.srb.SRB_HaStat, aspi::HASTAT_SEL_TO);
        EXPECT_EQ(gone.srb.SRB_TargStat, aspi::STATUS_GOOD);
        EXPECT_EQ(gone.srb.SenseArea[2], 6) << "no new sense";
        EXPECT_LT(emulator.nowMs() - sent, 1000u) << "ends at once, no time-out";
    }
}

TEST(EmulatorFaults, UnitAttentionForever) {
    Emulator emulator = withFault(faultAt(FaultKind::UnitAttentionForever, 1));
    Exec take = commit(0, 1, 0);
    EXPECT_EQ(run(emulator, take), aspi::SS_COMP);
    // An hour later, the unit attention still has not cleared.
    emulator.advanceTo(emulator.nowMs() + 3600 * 1000);
    Exec ready = testUnitReady(0, 1);
    EXPECT_EQ(run(emulator, ready), aspi::SS_ERR);
    EXPECT_EQ(ready.sense(), SenseUnitAttention);
    Exec ask = inquiry(0, 1);
    // INQUIRY is answered despite the pending unit attention.
    EXPECT_EQ(run(emulator, ask), aspi::SS_COMP);
}

TEST(EmulatorFaults, PageReadFails) {
    Emulator emulator = withFault(faultAt(FaultKind::PageReadFails, 1));
    Exec page = readConfigPage(0, 1);
    EXPECT_EQ(run(emulator, page), aspi::SS_ERR);
    EXPECT_EQ(page.sense(), SenseReadError);
    // Only the first page read fails.
    EXPECT_EQ(run(emulator, page), aspi::SS_COMP);
}

TEST(EmulatorFaults, VendorCommandsRefusedFromTheNthOn) {
    Emulator emulator = withFault(faultAt(FaultKind::RefuseVendor, 2));
    Exec first = probe(0, 1);
    EXPECT_EQ(run(emulator, first), aspi::SS_COMP);
    Exec second = probe(0, 1);
    // From the second vendor command on, every vendor command is refused as an unknown opcode,
    // page reads included. Standard commands still work.
    EXPECT_EQ(run(emulator, second), aspi::SS_ERR);
    EXPECT_EQ(second.sense(), SenseInvalidOpcode);
    Exec page = readConfigPage(0, 1);
    EXPECT_EQ(run(emulator, page), aspi::SS_ERR);
    Exec ask = inquiry(0, 1);
    EXPECT_EQ(run(emulator, ask), aspi::SS_COMP);
}

TEST(EmulatorFaults, InquiryStopsAnswering) {
    Emulator emulator = withFault(faultAt(FaultKind::InquiryStops, 2));
    Exec ask = inquiry(0, 1);
    EXPECT_EQ(run(emulator, ask), aspi::SS_COMP);
    // The second INQUIRY times out; other commands are unaffected.
    EXPECT_EQ(run(emulator, ask), aspi::SS_ERR);
    EXPECT_EQ(ask.srb.SRB_HaStat, aspi::HASTAT_TIMEOUT);
    Exec ready = testUnitReady(0, 1);
    EXPECT_EQ(run(emulator, ready), aspi::SS_COMP);
}

TEST(EmulatorFaults, AddedWhileRunning) {
    SimConfig config;
    config.addDrive(0, 1);
    Emulator emulator(config);
    // Faults can be added after construction. Adding one to a target with no drive returns false.
    EXPECT_TRUE(emulator.addFault(0, 1, faultAt(FaultKind::PageReadFails, 1)));
    Exec page = readConfigPage(0, 1);
    EXPECT_EQ(run(emulator, page), aspi::SS_ERR);
    EXPECT_FALSE(emulator.addFault(0, 2, faultAt(FaultKind::PageReadFails, 1)));
}

}  // namespace
}  // namespace tindra::sim::test
