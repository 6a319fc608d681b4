// The update engine's entry points: the drive scan that constructs the window, and the update run
// behind the Update button.
#pragma once

namespace tindra {

struct Program;

// The drive scan: runs once while the main window is being constructed.
void driveScan(Program& program);
// The update run, with the upload procedures and completion; the body of bbFlashClick.
void updateRun(Program& program);

}  // namespace tindra
