/*
 * Passes the command layer's wait callbacks on to the main window model: the status text when a
 * long command starts, one progress step per second, and at the end the reload status, a disabled
 * bar and, on a time-out, a message box. Every step that touches the form skips it while Program
 * has none.
 */
#include "shell/WindowDriveWaits.h"

#include "Program.h"
#include "text/Messages.h"
#include "text/WindowTexts.h"

namespace tindra {

void WindowDriveWaits::pump() { program_.ui.processMessages(); }

void WindowDriveWaits::longCommandStarted() {
    if (program_.Form1) program_.Form1->setStatusText(StatusUpdate);
}

void WindowDriveWaits::longCommandSecond() {
    if (!program_.Form1) return;
    TForm1& form = *program_.Form1;
    if (form.ProgressBar1.position < form.ProgressBar1.max) {
        form.setProgressPosition(form.ProgressBar1.position + 1);
        form.setStatusText(StatusPleaseWait);
    } else {
        // When the bar is already at max, it goes back to min, so a command longer than the range
        // keeps cycling.
        form.setProgressPosition(form.ProgressBar1.min);
    }
}

void WindowDriveWaits::longCommandEnded(bool timedOut) {
    if (program_.Form1) {
        program_.Form1->setStatusText(StatusReload);
        program_.Form1->setProgressEnabled(false);
    }
    if (timedOut) {
        program_.ui.showMessage({MessageTimeOut, std::string(TimeOutCaption), MessageIcon::None, MessageButtons::Ok});
    }
}

void WindowDriveWaits::timeoutNotSet() {
    if (program_.Form1) program_.Form1->setStatusText(StatusSetTimeoutFail);
}

}  // namespace tindra
