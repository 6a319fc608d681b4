#include "update/Completion.h"

#include "Program.h"
#include "update/RunFrontEnd.h"

namespace tindra {

void completeUpdate(Program& program) {
    const bool restart = program.frontEnd->ask(Question::Restart);
    // The program ends either way; the ASPI layer is unloaded before its file is deleted.
    program.frontEnd->end();
    if (!restart) return;

    System& system = program.system;
    // The copy of the layer in the current directory, the one loaded on every Windows but 4.x.
    system.deleteFile(system.pathInDirectory(system.currentDirectory(), system.aspiDeletionName()));
    if (system.windowsVersion().ntPlatform && system.openProcessToken()) system.enableShutdownPrivilege();
    system.restartComputer();
}

}  // namespace tindra
