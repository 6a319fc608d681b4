#include "update/Completion.h"

#include "Program.h"
#include "shell/Routines.h"
#include "text/Messages.h"

namespace tindra {

void completeUpdate(Program& program) {
    const MessageAnswer answer = program.ui.showMessage(
        {MessageUpdateSuccessful, RestartCaption, MessageIcon::Information, MessageButtons::YesNo});
    // The program ends either way; the ASPI layer is unloaded before its file is deleted.
    quitApplication(program);
    if (answer != MessageAnswer::Yes) return;

    System& system = program.system;
    // The copy of the layer in the current directory, the one loaded on every Windows but 4.x.
    system.deleteFile(system.pathInDirectory(system.currentDirectory(), system.aspiDeletionName()));
    if (system.windowsVersion().ntPlatform && system.openProcessToken()) system.enableShutdownPrivilege();
    system.restartComputer();
}

}  // namespace tindra
