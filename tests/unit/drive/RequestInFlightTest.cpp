// Window events handled in the message pump while a request is with the layer: every command
// shares DriveRequest, so none of them may reach the layer, and the first request's result stands.
#include <gtest/gtest.h>

#include "DriveFixture.h"
#include "drive/Command.h"

namespace tindra::drivetest {
namespace {

class RequestInFlight : public DriveFixture {
protected:
    void SetUp() override {
        withLoadedLayer();
        withWindow();
        // The state the update run keeps the window in.
        program.Form1->updateRunning = true;
        program.Form1->bbFlashEnabled = true;
        program.Form1->pCtrlVisible = true;
        program.Form1->cbDrv.items = {"first", "second"};
        program.Form1->cbDrv.deviceIndex = {0, 1};
        program.Form1->cbDrv.itemIndex = 0;
    }

    // What a user and a careless handler might do during the wait.
    void interfereAtPump(int pass) {
        ui.atPump(pass, [this](TForm1& form) {
            form.cbDrvChange(1);
            form.bbFlashClick();
            form.eUpdateClick();
            form.btnExitClick();
            nestedResults.push_back(testUnitReady(program));
            nestedResults.push_back(commitFirmware(program, 0x40));
            nestedResults.push_back(setTargetTimeout(program, 1));
            prepareRequest(program);
        });
    }

    std::vector<bool> nestedResults;
};

TEST_F(RequestInFlight, ShortRequestKeepsItsRecordSenseAndResult) {
    program.drive.TimeoutPending = 0;
    layer.answers.push_back({aspi::SS_ERR, 2000, {0x11, 0x22}, senseWithKey(6)});
    interfereAtPump(1);

    EXPECT_FALSE(readConfigPage(program, 7));
    EXPECT_EQ(ui.pumpPasses, 1);
    EXPECT_EQ(nestedResults, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(layer.log, (std::vector<std::string>{"exec 0:5 F3 0F 02 00 00 00 07 00 80 00 00 00"}));
    EXPECT_EQ(hexBytes(program.drive.DriveRequest.CDBByte, 12), "F3 0F 02 00 00 00 07 00 80 00 00 00");
    EXPECT_EQ(program.drive.SenseData[2], 6);
    EXPECT_EQ(program.drive.TransferBuffer[1], 0x22);
    // The window model ignored the pick and the clicks, and nothing switched to the long path.
    EXPECT_EQ(program.drive.CurrentDrive, 0);
    EXPECT_EQ(program.drive.LongCommandFlag, 0);
    EXPECT_FALSE(ui.terminated);
    EXPECT_TRUE(program.drive.AspiLibrary);
}

TEST_F(RequestInFlight, LongRequestKeepsTheWorkersVerdict) {
    program.package.timeoutSeconds = 60;
    layer.answers.push_back({aspi::SS_ERR, 5000, {}, std::nullopt});
    interfereAtPump(2);

    EXPECT_FALSE(commitFirmware(program, 0x01));
    EXPECT_GE(ui.pumpPasses, 2);
    EXPECT_EQ(nestedResults, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(layer.log, (std::vector<std::string>{"timeout 0:5 120", "exec 0:5 F3 0F 80 01 00 00 00 00 00 00 00 00"}));
    EXPECT_EQ(program.drive.CommandFailed, 1);
    EXPECT_EQ(hexBytes(program.drive.DriveRequest.CDBByte, 12), "F3 0F 80 01 00 00 00 00 00 00 00 00");
    EXPECT_EQ(system.workersStarted, 1);
    EXPECT_FALSE(program.drive.RequestInFlight);

    // Once the request is judged, commands go out again.
    EXPECT_TRUE(testUnitReady(program));
    EXPECT_EQ(layer.execs.size(), 2u);
}

}  // namespace
}  // namespace tindra::drivetest
