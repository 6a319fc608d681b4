// The Windows program's entry point: the real window and services around the portable start-up.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Program.h"
#include "platform/win32/LibrarySearch.h"
#include "platform/win32/Win32System.h"
#include "platform/win32/Win32Ui.h"
#include "shell/CommandLine.h"
#include "shell/Main.h"
#include "shell/UnattendedUi.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // Before any library is loaded on demand: what the program and its drive layer import comes
    // from the system folder only, never from a folder others may write to.
    tindra::win32::restrictLibrarySearch();
    // The C runtime's ANSI argument list; index 0 is the program's path.
    std::vector<std::string> arguments;
    for (int index = 0; index < __argc; ++index) arguments.emplace_back(__argv[index]);

    // The check and the unattended run never show a window: nobody may be at the screen, or there
    // may be no desktop at all.
    const tindra::CommandLine options = tindra::readCommandLine(arguments);
    if (options.unattendedFrontEnd()) {
        tindra::win32::Win32System system([] { return HWND{nullptr}; });
        tindra::UnattendedUi unattended(system);
        tindra::Program program(unattended, system);
        unattended.reportTo(program);
        // A refused file or folder is told on the error stream, as on Linux.
        system.setWarningSink(
            [&system](const std::string& line) { system.writeErrorConsole("tindra: " + line + "\n"); });
        return tindra::startProgram(program, arguments);
    }

    tindra::win32::Win32Ui ui(instance);
    tindra::win32::Win32System system([&ui] { return ui.mainWindowHandle(); });
    int status = 0;
    {
        tindra::Program program(ui, system);
        // The window program has no error stream: a refused file is noted in the command record.
        system.setWarningSink([&program](const std::string& line) { program.record.warning(line); });
        status = tindra::startProgram(program, arguments);
        system.setWarningSink(nullptr);
        // The windows go before the window model they show.
        ui.destroyWindows();
    }
    return status;
}
