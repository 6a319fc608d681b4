/*
 * Holds the shell's ways to end. quitApplication marks the shell terminated, ends the Ui loop and
 * drops the ASPI library. Both fatal errors pass their stops to endRun.
 */
#include "shell/Routines.h"

#include "Program.h"
#include "update/RunEnd.h"

namespace tindra {

void quitApplication(Program& program) {
    program.shell.Terminated = true;
    program.ui.terminate();
    program.drive.AspiLibrary.reset();
}

void lockCloseButton(Program& program) { program.Form1->setCloseBoxShown(false); }

void unlockCloseButton(Program& program) { program.Form1->setCloseBoxShown(true); }

void raiseErrorLevel(Program& program, std::int8_t level) {
    // Compared as signed bytes: 1 then 5 gives 5, and 5 then 1 keeps 5.
    if (program.shell.ErrorLevel < level) program.shell.ErrorLevel = level;
}

void recordFailure(Program& program) { raiseErrorLevel(program, ErrorLevelFailed); }

void fatalError911(Program& program) { endRun(program, error911Stop()); }

void fatalError972(Program& program) { endRun(program, error972Stop()); }

}  // namespace tindra
