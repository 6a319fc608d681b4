// The one program object: every subsystem's state, the window model and the two platform seams.
// There is no other mutable state, so every test starts from a fresh Program.
#pragma once

#include <memory>

#include "drive/CommandRecord.h"
#include "drive/DriveState.h"
#include "package/PackageState.h"
#include "platform/System.h"
#include "platform/Ui.h"
#include "shell/MessageRecordingUi.h"
#include "shell/ShellFrontEnd.h"
#include "shell/ShellState.h"
#include "shell/TForm1.h"
#include "shell/WindowDriveWaits.h"
#include "update/UpdateState.h"

namespace tindra {

struct Program {
    Program(Ui& ui_, System& system_) : recordedUi(ui_, record), ui(recordedUi), system(system_) {
        drive.waits = &driveWaits;
        frontEnd = &shellFrontEnd;
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // What was sent to the drives and shown to the user, when a record is asked for.
    CommandRecord record;
    // The given Ui with its message boxes written to the record; `ui` is this one.
    MessageRecordingUi recordedUi;
    Ui& ui;
    System& system;
    ShellState shell;
    DriveState drive;
    PackageState package;
    UpdateState update;
    std::unique_ptr<TForm1> Form1;
    WindowDriveWaits driveWaits{*this};
    ShellFrontEnd shellFrontEnd{*this};
    // Who presents the run; the privileged child points it at the window of the other process.
    RunFrontEnd* frontEnd = nullptr;

    // The window's controls as the scan and the run see them.
    RunView& view() { return *Form1; }
    const RunView& view() const { return *Form1; }
};

}  // namespace tindra
