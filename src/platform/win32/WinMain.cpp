// The Windows program's entry point: the real window and services around the portable start-up.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Program.h"
#include "platform/win32/LibrarySearch.h"
#include "platform/win32/Win32System.h"
#include "platform/win32/Win32Ui.h"
#include "shell/Main.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // Before any library is loaded on demand: what the program and its drive layer import comes
    // from the system folder only, never from a folder others may write to.
    tindra::win32::restrictLibrarySearch();
    // The C runtime's ANSI argument list; index 0 is the program's path.
    std::vector<std::string> arguments;
    for (int index = 0; index < __argc; ++index) arguments.emplace_back(__argv[index]);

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
