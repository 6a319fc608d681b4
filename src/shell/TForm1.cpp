/*
 * Holds the main window's model: drive list, panel, revision field, buttons, progress bar, status
 * bar and border icons. Each setter passes its text through printableAscii, stores it and calls
 * changed so the Ui updates that control. The click and change handlers refuse while busy. They
 * hand the action to requests_ when another process decides. Otherwise they act in this process:
 * setting CurrentDrive, starting updateRun or quitting.
 */
#include "shell/TForm1.h"

#include "Program.h"
#include "shell/Routines.h"
#include "text/PrintableText.h"
#include "update/UpdateEngine.h"

namespace tindra {

// Attached in the constructor, before construct runs the drive scan, so every control change the
// scan makes reaches a Ui that already knows this window.
TForm1::TForm1(Program& program) : program_(program) { program_.ui.attachMainWindow(*this); }

void TForm1::construct() { driveScan(program_); }

void TForm1::changed(ControlId id) { program_.ui.controlChanged(id); }

void TForm1::setCaption(const std::string& caption) {
    Caption = printableAscii(caption);
    changed(ControlId::Form);
}

void TForm1::addDriveEntry(const std::string& text, std::uint8_t deviceIndex) {
    cbDrv.items.push_back(printableAscii(text));
    cbDrv.deviceIndex.push_back(deviceIndex);
    changed(ControlId::cbDrv);
}

std::optional<std::size_t> TForm1::listPositionOf(std::uint8_t deviceIndex) const {
    // Bounded by both vectors, which addDriveEntry fills in step, so items[position] is always in
    // range for the callers.
    for (std::size_t position = 0; position < cbDrv.deviceIndex.size() && position < cbDrv.items.size(); ++position) {
        if (cbDrv.deviceIndex[position] == deviceIndex) return position;
    }
    return std::nullopt;
}

void TForm1::replaceDriveEntry(std::uint8_t deviceIndex, const std::string& text) {
    const auto position = listPositionOf(deviceIndex);
    if (!position) return;
    cbDrv.items[*position] = printableAscii(text);
    changed(ControlId::cbDrv);
}

void TForm1::selectListPosition(int position) {
    // An out-of-range position, such as 3 in a two-entry list or any negative value, clears the
    // selection to -1 rather than storing it.
    cbDrv.itemIndex = (position >= 0 && position < static_cast<int>(cbDrv.items.size())) ? position : -1;
    changed(ControlId::cbDrv);
}

bool TForm1::selectDrive(std::uint8_t deviceIndex) {
    const auto position = listPositionOf(deviceIndex);
    if (!position) return false;
    selectListPosition(static_cast<int>(*position));
    return true;
}

std::optional<std::uint8_t> TForm1::selectedDrive() const {
    // No selection (-1), or an index past the device list, gives nothing.
    if (cbDrv.itemIndex < 0 || cbDrv.itemIndex >= static_cast<int>(cbDrv.deviceIndex.size())) return std::nullopt;
    return cbDrv.deviceIndex[static_cast<std::size_t>(cbDrv.itemIndex)];
}

void TForm1::setDriveListVisible(bool visible) {
    cbDrv.visible = visible;
    changed(ControlId::cbDrv);
}

void TForm1::setButtonsVisible(bool visible) {
    pCtrlVisible = visible;
    changed(ControlId::pCtrl);
}

void TForm1::setPanelCaption(const std::string& caption) {
    Panel1.caption = printableAscii(caption);
    changed(ControlId::Panel1);
}

void TForm1::setRevisionText(const std::string& text) {
    eUpdateText = printableAscii(text);
    changed(ControlId::eUpdate);
}

void TForm1::setFlashEnabled(bool enabled) {
    bbFlashEnabled = enabled;
    changed(ControlId::bbFlash);
}

void TForm1::setExitEnabled(bool enabled) {
    btnExitEnabled = enabled;
    changed(ControlId::btnExit);
}

void TForm1::setProgressEnabled(bool enabled) {
    ProgressBar1.enabled = enabled;
    changed(ControlId::ProgressBar1);
}

void TForm1::setProgressRange(int min, int max) {
    ProgressBar1.min = min;
    ProgressBar1.max = max;
    changed(ControlId::ProgressBar1);
}

void TForm1::setProgressPosition(int position) {
    ProgressBar1.position = position;
    changed(ControlId::ProgressBar1);
}

void TForm1::setStatusText(const std::string& text) {
    StatusBar1Text = printableAscii(text);
    changed(ControlId::StatusBar1);
}

void TForm1::setBorderIcons(const BorderIcons& icons) {
    borderIcons = icons;
    changed(ControlId::Form);
}

void TForm1::setCloseBoxShown(bool shown) {
    BorderIcons icons = borderIcons;
    // The close box is the systemMenu icon; the other icons are copied unchanged.
    icons.systemMenu = shown;
    setBorderIcons(icons);
}

std::optional<std::string> TForm1::driveEntry(std::uint8_t deviceIndex) const {
    const auto position = listPositionOf(deviceIndex);
    if (!position) return std::nullopt;
    return cbDrv.items[*position];
}

void TForm1::focusDriveList() { program_.ui.setFocus(ControlId::cbDrv); }

// RequestInFlight also counts a request still with the ASPI layer outside the update run.
bool TForm1::busy() const { return updateRunning || program_.drive.RequestInFlight; }

void TForm1::cbDrvChange(int listPosition) {
    // A pick during the update run must not redirect the commands meant for the drive under update.
    if (busy()) return;
    if (listPosition < 0 || listPosition >= static_cast<int>(cbDrv.deviceIndex.size())) return;
    // When another process decides, the list moves only if that process accepts the pick, and
    // CurrentDrive is not set here.
    if (requests_) {
        if (requests_->select(listPosition)) cbDrv.itemIndex = listPosition;
        return;
    }
    cbDrv.itemIndex = listPosition;
    // The position maps to a device index through the parallel vector, since list order and device
    // numbers can differ.
    program_.drive.CurrentDrive = cbDrv.deviceIndex[static_cast<std::size_t>(listPosition)];
}

void TForm1::bbFlashClick() {
    // One run per start: a click that reaches a re-enabled button during the run is ignored.
    if (busy() || !bbFlashEnabled || !pCtrlVisible) return;
    if (requests_) {
        requests_->update();
        return;
    }
    // Set before updateRun, so busy already refuses clicks that arrive while the run pumps
    // messages. Nothing in this file clears it again.
    updateRunning = true;
    updateRun(program_);
}

void TForm1::btnExitClick() {
    if (busy() || !btnExitEnabled) return;
    if (requests_) {
        requests_->exit();
        return;
    }
    quitApplication(program_);
}

bool TForm1::FormClose() {
    // The other process decides: it takes the close only when it waits for a request.
    if (requests_) return requests_->exit();
    // Without its close box the window cannot be closed: the update run is in progress. Nor while a
    // request is with the ASPI layer, which quitting would unload under it.
    if ((updateRunning && !borderIcons.systemMenu) || program_.drive.RequestInFlight) return false;
    quitApplication(program_);
    return true;
}

void TForm1::eUpdateClick() {
    // Clicks during the run neither count nor unlock.
    if (updateRunning) return;
    // The other process counts the clicks: its Update button is the one they unlock.
    if (requests_) {
        requests_->revisionClick();
        return;
    }
    ++RevisionClickCount;  // wraps at 256
    // Only a count equal to RevisionUnlockCount enables the button, so the fifth click does it;
    // the clicks after it leave the button as it is.
    if (RevisionClickCount == RevisionUnlockCount) setFlashEnabled(true);
}

}  // namespace tindra
