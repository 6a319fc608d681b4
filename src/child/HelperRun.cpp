#include "child/HelperRun.h"

#include "Program.h"
#include "child/ChildFrontEnd.h"
#include "child/ForwardingUi.h"
#include "shell/Main.h"
#include "shell/Routines.h"
#include "update/DriveGuard.h"

namespace tindra::child {

namespace {

// The window went away or broke the protocol: as a kill would leave it, with the drive given back.
// The update record keeps the entry of an update that did not finish; the next start tells it.
void stopAfterLostWindow(Program& program, const WindowLost& lost) {
    if (*lost.what()) program.system.writeErrorConsole(lost.what());
    releaseHeldDrive(program);
    program.system.releaseShutdownHold();
    // Unloading the layer gives the drive back to the system (its media polling included).
    quitApplication(program);
    recordFailure(program);
}

}  // namespace

int runHelper(Program& program, ForwardingUi& ui) {
    // The run's questions go to the window by their identifier.
    ChildFrontEnd frontEnd(program, ui);
    program.frontEnd = &frontEnd;
    ui.watchRequests(program.drive);
    program.record.open(program.system);
    bool windowThere = true;
    try {
        runMainWindow(program);
    } catch (const WindowLost& lost) {
        stopAfterLostWindow(program, lost);
        // A window that broke the protocol still reads: it is told the end. A closed pipe is not.
        windowThere = *lost.what() != '\0';
    }
    program.frontEnd = &program.shellFrontEnd;
    const int status = program.shell.ErrorLevel;
    program.record.end(status);
    if (windowThere) ui.sendEnd(status);
    return status;
}

}  // namespace tindra::child
