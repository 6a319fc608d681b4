// The short path: the record as the layer receives it, the one-time 7-second time-out, the poll,
// the sense copy, and the commands refused before anything is sent.
#include <gtest/gtest.h>

#include <functional>

#include "DriveFixture.h"
#include "drive/Command.h"
#include "drive/CommandBlocks.h"
#include "shell/FormDesign.h"
#include "shell/Routines.h"

namespace tindra::drivetest {
namespace {

// Every test here starts with the layer loaded and two table entries: 0x0005 (0:5) and 0x0103
// (1:3).
class RequestExecution : public DriveFixture {
protected:
    void SetUp() override { withLoadedLayer(); }
};

// For each command, the record the layer received is checked against the block built on its own.
// The first 12 bytes match and bytes 12 to 15 are zero. Direction and length come from the block,
// and the sense length is 14. The buffer is the program's TransferBuffer and there is no post
// procedure. Entry 1, 0x0103, becomes adapter 1, target 3, lun 0.
TEST_F(RequestExecution, EveryCommandSendsItsBlockToTheCurrentDrive) {
    struct Case {
        std::string name;
        std::function<bool(Program&)> send;
        CommandBlock expected;
    };
    const std::vector<Case> cases = {
        {"inquiry", [](Program& p) { return inquiry(p, 36); }, blocks::inquiry(36)},
        {"test unit ready", [](Program& p) { return testUnitReady(p); }, blocks::testUnitReady()},
        {"vendor information", [](Program& p) { return readVendorInfo(p); }, blocks::readVendorInfo()},
        {"probe", [](Program& p) { return probeVendorCommands(p, 0); }, *blocks::probeVendorCommands(0)},
        {"read page", [](Program& p) { return readConfigPage(p, 7); }, blocks::readConfigPage(7)},
        {"write page", [](Program& p) { return writeConfigPage(p, 128, 7); }, *blocks::writeConfigPage(128, 7)},
        {"block", [](Program& p) { return writeFirmwareBlock(p, 0x18000, 32768); },
         *blocks::writeFirmwareBlock(0x18000, 32768)},
        {"write buffer", [](Program& p) { return writeBuffer(p, 7, 0, 0, 0, 0x80); },
         *blocks::writeBuffer(7, 0, 0, 0, 0x80)},
        {"commit", [](Program& p) { return commitFirmware(p, 0x21); }, blocks::commitFirmware(0x21)},
    };
    program.drive.CurrentDrive = 1;  // 1:3
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        layer.execs.clear();
        EXPECT_TRUE(c.send(program));
        ASSERT_EQ(layer.execs.size(), 1u);
        const ReceivedExec& got = layer.execs.front();
        EXPECT_EQ(hexBytes(got.cdb.data(), 12), hexBytes(c.expected.cdb.data(), 12));
        EXPECT_EQ(hexBytes(got.cdb.data() + 12, 4), "00 00 00 00");
        EXPECT_EQ(got.flags, c.expected.direction);
        EXPECT_EQ(got.bufferLength, c.expected.dataLength);
        EXPECT_EQ(got.cdbLength, 12);
        EXPECT_EQ(got.senseLength, 14);
        EXPECT_EQ(got.buffer, program.drive.TransferBuffer.data());
        EXPECT_EQ(got.postProc, nullptr);
        EXPECT_EQ(got.haId, 1);
        EXPECT_EQ(got.target, 3);
        EXPECT_EQ(got.lun, 0);
    }
    // Only the commit (the last case) switches to the long path.
    EXPECT_EQ(program.drive.LongCommandFlag, 1);
    EXPECT_EQ(system.workersStarted, 1);
}

// Only the first short request sets a target time-out: 14 half-seconds on 0:5, sent with
// SRB_DIR_OUT. Later requests on 1:3 set none, and TimeoutPending ends at 0.
TEST_F(RequestExecution, OnlyTheFirstShortExecutionSetsASevenSecondTimeout) {
    withWindow();
    EXPECT_TRUE(testUnitReady(program));
    program.drive.CurrentDrive = 1;
    EXPECT_TRUE(inquiry(program, 36));
    EXPECT_TRUE(testUnitReady(program));
    EXPECT_EQ(layer.log, (std::vector<std::string>{
                             "timeout 0:5 14",
                             "exec 0:5 00 00 00 00 00 00 00 00 00 00 00 00",
                             "exec 1:3 12 00 00 00 24 00 00 00 00 00 00 00",
                             "exec 1:3 00 00 00 00 00 00 00 00 00 00 00 00",
                         }));
    ASSERT_EQ(layer.timeouts.size(), 1u);
    EXPECT_EQ(layer.timeouts[0].flags, aspi::SRB_DIR_OUT);
    EXPECT_EQ(program.drive.TimeoutPending, 0);
}

// The virtual clock moves the full 5000 ms before any result, and one pump follows. Only SS_COMP
// returns true. The data bytes reach TransferBuffer whatever the status, as the 0x80 under SS_ERR
// and SS_ABORTED shows.
TEST_F(RequestExecution, PollsUntilTheLayerCompletesThenPumpsOnceAndReturnsTheStatus) {
    struct Case {
        std::uint8_t status;
        bool result;
    };
    for (const Case c : {Case{aspi::SS_COMP, true}, Case{aspi::SS_ERR, false}, Case{aspi::SS_ABORTED, false}}) {
        SCOPED_TRACE(int{c.status});
        const std::uint64_t start = system.nowMs;
        const int pumps = ui.pumpPasses;
        layer.answers.push_back({c.status, 5000, {0x05, 0x80, 0x02}, std::nullopt});
        EXPECT_EQ(inquiry(program, 36), c.result);
        // The request was judged only once the layer had completed it, 5 s later in virtual time.
        EXPECT_EQ(system.nowMs - start, 5000u);
        EXPECT_EQ(ui.pumpPasses - pumps, 1);
        EXPECT_EQ(program.drive.TransferBuffer[1], 0x80);
        EXPECT_FALSE(program.drive.RequestInFlight);
    }
    // The short path never sleeps and never starts a worker.
    EXPECT_EQ(system.sleeps, 0);
    EXPECT_EQ(system.workersStarted, 0);
}

// prepareRequest keeps the record's sense area, as the next test shows. An answer that brings no
// sense therefore leaves key 6 in the area, and the copy repeats it.
TEST_F(RequestExecution, SenseCopyRepeatsTheLastSenseUntilNewSenseArrives) {
    // Bytes 16 and 17 hold a marker. They would change if the copy went past the 16-byte sense
    // area.
    program.drive.SenseData[16] = 0xEE;
    program.drive.SenseData[17] = 0xEE;
    layer.answers.push_back({aspi::SS_ERR, 1, {}, senseWithKey(6)});  // UNIT ATTENTION
    layer.answers.push_back({aspi::SS_COMP, 1, {}, std::nullopt});    // no new sense
    layer.answers.push_back({aspi::SS_ERR, 1, {}, senseWithKey(2)});  // NOT READY

    EXPECT_FALSE(testUnitReady(program));
    EXPECT_EQ(program.drive.SenseData[2], 6);
    EXPECT_TRUE(testUnitReady(program));
    EXPECT_EQ(program.drive.SenseData[2], 6);
    EXPECT_EQ(program.drive.SenseData[0], 0x70);
    EXPECT_FALSE(testUnitReady(program));
    EXPECT_EQ(program.drive.SenseData[2], 2);
    // Only the 16 bytes of the sense area are copied.
    EXPECT_EQ(program.drive.SenseData[16], 0xEE);
    EXPECT_EQ(program.drive.SenseData[17], 0xEE);
}

// Preparing fills in the command code and the address of the current drive (1:3). It zeroes the
// length, flags, host status and all 16 command bytes, but keeps the 0x66 sense bytes.
TEST_F(RequestExecution, PrepareResetsEverythingButTheSenseArea) {
    auto& request = program.drive.DriveRequest;
    std::fill(request.CDBByte, request.CDBByte + 16, 0x77);
    std::fill(request.SenseArea, request.SenseArea + 16, 0x66);
    request.SRB_BufLen = 1234;
    request.SRB_Flags = 0x18;
    request.SRB_HaStat = 9;
    program.drive.CurrentDrive = 1;

    prepareRequest(program);
    EXPECT_EQ(request.SRB_Cmd, aspi::SC_EXEC_SCSI_CMD);
    EXPECT_EQ(request.SRB_HaId, 1);
    EXPECT_EQ(request.SRB_Target, 3);
    EXPECT_EQ(std::uint32_t{request.SRB_BufLen}, 0u);
    EXPECT_EQ(request.SRB_Flags, 0);
    EXPECT_EQ(request.SRB_HaStat, 0);
    EXPECT_EQ(hexBytes(request.CDBByte, 16), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(hexBytes(request.SenseArea, 16), "66 66 66 66 66 66 66 66 66 66 66 66 66 66 66 66");
}

// A failed time-out only changes the status text; the inquiry is still sent and still succeeds.
// setTargetTimeout reports the layer's status, and 60 s becomes 120 half-seconds.
TEST_F(RequestExecution, TimeoutFailureShowsItsTextAndTheRequestStillRuns) {
    withWindow();
    layer.timeoutStatus = aspi::SS_ERR;
    EXPECT_TRUE(inquiry(program, 36));
    EXPECT_EQ(program.Form1->StatusBar1Text, StatusSetTimeoutFail);
    EXPECT_EQ(layer.execs.size(), 1u);

    prepareRequest(program);
    EXPECT_FALSE(setTargetTimeout(program, 60));
    layer.timeoutStatus = aspi::SS_COMP;
    EXPECT_TRUE(setTargetTimeout(program, 60));
    ASSERT_EQ(layer.timeouts.size(), 3u);
    EXPECT_EQ(layer.timeouts.back().timeout, 120u);
    // A count whose half-seconds overflow the field gets the longest time-out, not a wrapped one.
    EXPECT_TRUE(setTargetTimeout(program, 0x80000000u));
    EXPECT_EQ(layer.timeouts.back().timeout, 0xFFFFFFFFu);
}

// Each case builds its own ui, system, layer and program, so a refusal cannot leave state behind
// for the next case. The limits tested are lengths of 65536 or more, a buffer offset of 0x1000000,
// and drive index 8 against a one-entry table.
TEST_F(RequestExecution, RefusedCommandsSendNothing) {
    struct Case {
        std::string name;
        std::function<void(Program&)> arrange;
        std::function<bool(Program&)> send;
    };
    const std::vector<Case> cases = {
        {"block longer than the length field", [](Program&) {},
         [](Program& p) { return writeFirmwareBlock(p, 0, 65536); }},
        {"write buffer longer than the length field", [](Program&) {},
         [](Program& p) { return writeBuffer(p, 6, 0, 0, 0x10000, 0); }},
        {"write buffer offset beyond 24 bits", [](Program&) {},
         [](Program& p) { return writeBuffer(p, 6, 0, 0x1000000, 0x8000, 0); }},
        {"page longer than the length field", [](Program&) {},
         [](Program& p) { return writeConfigPage(p, 0x10000, 7); }},
        {"probe longer than the length field", [](Program&) {},
         [](Program& p) { return probeVendorCommands(p, 0x10000); }},
        {"drive index outside the table", [](Program& p) { p.drive.CurrentDrive = 8; },
         [](Program& p) { return inquiry(p, 36); }},
        {"after quitApplication", [](Program& p) { quitApplication(p); },
         [](Program& p) { return testUnitReady(p); }},
        {"commit after quitApplication", [](Program& p) { quitApplication(p); },
         [](Program& p) { return commitFirmware(p, 1); }},
        {"long path after quitApplication",
         [](Program& p) {
             // The flag is set before quitting, so the command refused is the one that would have
             // gone through a worker.
             p.drive.LongCommandFlag = 1;
             quitApplication(p);
         },
         [](Program& p) { return inquiry(p, 36); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::ScriptedUi caseUi;
        fakes::VirtualSystem caseSystem;
        ScriptedAspi caseLayer{caseSystem};
        Program p{caseUi, caseSystem};
        p.drive.AspiLibrary = caseLayer.handle();
        p.drive.DeviceTable = {0x0005};
        p.drive.DeviceCount = 1;
        c.arrange(p);
        // The flag is read after arrange. The check then shows that the refused send itself leaves
        // the flag as it was.
        const std::uint8_t longFlag = p.drive.LongCommandFlag;

        EXPECT_FALSE(c.send(p));
        EXPECT_TRUE(caseLayer.log.empty());
        EXPECT_EQ(caseSystem.workersStarted, 0);
        // SRB_Cmd is still 0, so the refusal came before prepareRequest.
        EXPECT_EQ(p.drive.DriveRequest.SRB_Cmd, 0);  // never prepared
        EXPECT_EQ(p.drive.LongCommandFlag, longFlag);
    }
}

}  // namespace
}  // namespace tindra::drivetest

namespace tindra::drivetest {
namespace {

// The check mode: whatever a caller asks for, only the read-only commands reach the layer; each
// refused one is kept as a program fault and fails like a refused command.
TEST_F(RequestExecution, CheckModeSendsOnlyWhatChangesNothing) {
    struct Case {
        std::string name;
        std::function<bool(Program&)> send;
        bool sent;
    };
    const std::vector<Case> cases = {
        {"inquiry", [](Program& p) { return inquiry(p, 36); }, true},
        {"test unit ready", [](Program& p) { return testUnitReady(p); }, true},
        {"vendor information", [](Program& p) { return readVendorInfo(p); }, true},
        {"probe", [](Program& p) { return probeVendorCommands(p, 0); }, true},
        {"probe with data", [](Program& p) { return probeVendorCommands(p, 16); }, false},
        {"read page", [](Program& p) { return readConfigPage(p, 7); }, true},
        {"write page", [](Program& p) { return writeConfigPage(p, 128, 7); }, false},
        {"block", [](Program& p) { return writeFirmwareBlock(p, 0x18000, 32768); }, false},
        {"write buffer", [](Program& p) { return writeBuffer(p, 7, 0, 0, 0, 0x80); }, false},
        {"commit", [](Program& p) { return commitFirmware(p, 0x21); }, false},
    };
    // In check mode, a refused command returns false, sends nothing and adds its command-block
    // text to RefusedRequests. The commit is refused too, so the last entry holds its 0x21
    // argument.
    program.drive.ReadOnly = true;
    std::size_t refused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        layer.execs.clear();
        // Clearing the flag keeps every case on the short path, whatever an earlier case did.
        program.drive.LongCommandFlag = 0;
        EXPECT_EQ(c.send(program), c.sent);
        EXPECT_EQ(layer.execs.size(), c.sent ? 1u : 0u);
        if (!c.sent) ++refused;
    }
    ASSERT_EQ(program.drive.RefusedRequests.size(), refused);
    EXPECT_EQ(program.drive.RefusedRequests.back(), "F3 0F 80 21 00 00 00 00 00 00 00 00");
}

}  // namespace
}  // namespace tindra::drivetest
