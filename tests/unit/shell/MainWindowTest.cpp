// The window model: design values, handlers and the guards during an update run.
#include <gtest/gtest.h>

#include "Program.h"
#include "fakes/ScriptedUi.h"
#include "fakes/VirtualSystem.h"
#include "shell/Routines.h"

namespace tindra {
namespace {

// form() builds Form1 on first use and returns the same one afterwards. The first test shows that
// building it registers it with the ScriptedUi as ui.form.
struct MainWindowTest : ::testing::Test {
    fakes::ScriptedUi ui;
    fakes::VirtualSystem system;
    Program program{ui, system};
    TForm1& form() {
        if (!program.Form1) program.Form1 = std::make_unique<TForm1>(program);
        return *program.Form1;
    }
};

// The first BorderIcons field is the system menu flag that lockCloseButton clears. The design
// starts with the drive list empty, the button panel hidden and the update button disabled.
TEST_F(MainWindowTest, StartsWithTheDesignState) {
    TForm1& f = form();
    EXPECT_EQ(ui.form, &f);
    EXPECT_EQ(f.borderIcons, (BorderIcons{true, true, false, false}));
    EXPECT_TRUE(f.stayOnTop);
    EXPECT_TRUE(f.cbDrv.visible);
    EXPECT_TRUE(f.cbDrv.items.empty());
    EXPECT_FALSE(f.pCtrlVisible);
    EXPECT_FALSE(f.bbFlashEnabled);
    EXPECT_TRUE(f.btnExitEnabled);
    EXPECT_EQ(f.Panel1.caption, "Can't recognize device!");
    EXPECT_EQ(f.ProgressBar1.min, 0);
    EXPECT_EQ(f.ProgressBar1.max, 100);
    EXPECT_EQ(f.ProgressBar1.position, 0);
    // The bbFlash rectangle is given relative to its parent pCtrl and is compared as x, y, width
    // and height.
    const auto& flash = designOf(ControlId::bbFlash);
    EXPECT_EQ(flash.parent, ControlId::pCtrl);
    EXPECT_EQ((std::array<int, 4>{flash.x, flash.y, flash.width, flash.height}), (std::array<int, 4>{8, 8, 105, 30}));
    const auto& panel = designOf(ControlId::Panel1);
    // These four checks require pCtrl's rectangle to enclose Panel1's on every side.
    const auto& buttons = designOf(ControlId::pCtrl);
    EXPECT_LE(buttons.x, panel.x);
    EXPECT_LE(buttons.y, panel.y);
    EXPECT_GE(buttons.x + buttons.width, panel.x + panel.width) << "pCtrl covers Panel1";
    EXPECT_GE(buttons.y + buttons.height, panel.y + panel.height);
}

// cbDrvChange takes a position in the list, and each entry carries its own drive number, so
// position 1 selects drive 2 here. selectDrive and replaceDriveEntry look entries up by drive
// number, which is why selectDrive(1) fails for the drive that is not listed.
TEST_F(MainWindowTest, PickingAnEntrySelectsTheDriveItLists) {
    TForm1& f = form();
    f.addDriveEntry("first", 0);
    f.addDriveEntry("third", 2);  // drive 1 did not answer INQUIRY and is not listed
    f.cbDrvChange(1);
    EXPECT_EQ(program.drive.CurrentDrive, 2);
    f.cbDrvChange(0);
    EXPECT_EQ(program.drive.CurrentDrive, 0);
    f.cbDrvChange(5);
    EXPECT_EQ(program.drive.CurrentDrive, 0) << "a position outside the list changes nothing";
    EXPECT_TRUE(f.selectDrive(2));
    EXPECT_EQ(f.cbDrv.itemIndex, 1);
    EXPECT_EQ(f.selectedDrive(), 2);
    EXPECT_FALSE(f.selectDrive(1));
    f.replaceDriveEntry(2, "renamed");
    EXPECT_EQ(f.cbDrv.items, (std::vector<std::string>{"first", "renamed"}));
}

// The click count runs modulo 256 and turns the update button on only when it equals
// RevisionUnlockCount exactly. Turning the button off does not reset the count, so it takes 256
// more clicks to reach the unlock value again.
TEST_F(MainWindowTest, RevisionClicksUnlockUpdateOnTheCountAndAgainAfterWrapping) {
    TForm1& f = form();
    for (int click = 1; click < RevisionUnlockCount; ++click) f.eUpdateClick();
    EXPECT_FALSE(f.bbFlashEnabled) << "clicks before the count change nothing";
    f.eUpdateClick();
    EXPECT_TRUE(f.bbFlashEnabled);

    f.setFlashEnabled(false);
    for (int click = 0; click < 255; ++click) f.eUpdateClick();
    EXPECT_FALSE(f.bbFlashEnabled) << "255 more clicks do not reach the count again";
    f.eUpdateClick();
    EXPECT_TRUE(f.bbFlashEnabled) << "256 clicks later the count is reached again";
    EXPECT_EQ(f.RevisionClickCount, RevisionUnlockCount);
}

// A second Program is used because the first one has already terminated. FormClose returns true
// when it lets the close go ahead and ends the program.
TEST_F(MainWindowTest, ExitAndCloseBoxEndTheProgram) {
    form().btnExitClick();
    EXPECT_TRUE(ui.terminated);

    fakes::ScriptedUi otherUi;
    Program other{otherUi, system};
    other.Form1 = std::make_unique<TForm1>(other);
    EXPECT_TRUE(other.Form1->FormClose());
    EXPECT_TRUE(otherUi.terminated);
}

// Locking clears only the system menu flag, and unlocking sets it again; the other three fields
// never change.
TEST_F(MainWindowTest, LockAndUnlockChangeOnlyTheSystemMenu) {
    TForm1& f = form();
    lockCloseButton(program);
    EXPECT_EQ(f.borderIcons, (BorderIcons{false, true, false, false}));
    unlockCloseButton(program);
    EXPECT_EQ(f.borderIcons, (BorderIcons{true, true, false, false}));
}

// While updateRunning is set, clicks are not even counted: the count stays 0, so they cannot add
// up towards an unlock later.
TEST_F(MainWindowTest, DuringARunPicksClicksAndCloseAreIgnored) {
    TForm1& f = form();
    f.addDriveEntry("a", 0);
    f.addDriveEntry("b", 1);
    program.drive.CurrentDrive = 1;
    f.updateRunning = true;
    lockCloseButton(program);
    f.cbDrvChange(0);
    EXPECT_EQ(program.drive.CurrentDrive, 1);
    for (int click = 0; click < RevisionUnlockCount; ++click) f.eUpdateClick();
    EXPECT_FALSE(f.bbFlashEnabled);
    EXPECT_EQ(f.RevisionClickCount, 0);
    EXPECT_FALSE(f.FormClose());
    EXPECT_FALSE(ui.terminated);
}

// logLines picks out the UI log lines for one control. Setting a range also enables the bar and
// sets its position to the new minimum of 0.
TEST_F(MainWindowTest, ChangesReachTheUi) {
    TForm1& f = form();
    f.setStatusText("Upload...");
    f.setProgressRange(0, 60);
    EXPECT_EQ(ui.logLines("StatusBar1"), (std::vector<std::string>{"StatusBar1 text=Upload..."}));
    EXPECT_EQ(ui.logLines("ProgressBar1"),
              (std::vector<std::string>{"ProgressBar1 enabled=1 range=0..60 position=0"}));
}

}  // namespace
}  // namespace tindra

namespace tindra {
namespace {

// RequestInFlight guards like updateRunning does. The pick leaves CurrentDrive at its initial 0,
// bbFlashClick starts no run, and both exit paths are refused.
TEST_F(MainWindowTest, WhileARequestIsInFlightEventsNeitherSendNorQuit) {
    TForm1& f = form();
    f.addDriveEntry("a", 0);
    f.addDriveEntry("b", 1);
    f.setButtonsVisible(true);
    f.setFlashEnabled(true);
    program.drive.RequestInFlight = true;
    f.cbDrvChange(1);
    EXPECT_EQ(program.drive.CurrentDrive, 0);
    f.bbFlashClick();
    EXPECT_FALSE(f.updateRunning);
    f.btnExitClick();
    EXPECT_FALSE(f.FormClose());
    EXPECT_FALSE(ui.terminated);
}

}  // namespace
}  // namespace tindra
