// The Linux program: the window when a display is there, the terminal otherwise (or when
// TINDRA_UI=terminal says so). The command line is the program's own; it never picks the front-end.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "Program.h"
#include "platform/posix/DesktopFrontEnd.h"
#include "platform/posix/InstanceChannel.h"
#include "platform/posix/PosixSystem.h"
#include "platform/terminal/TerminalUi.h"
#include "shell/Main.h"

int main(int argc, char** argv) {
    // The user's locale gives the long time format of the result log.
    std::setlocale(LC_ALL, "");
    const std::vector<std::string> arguments(argv, argv + argc);

    tindra::posix::InstanceChannel instances;
    tindra::posix::PosixSystem system(instances);
    std::unique_ptr<tindra::Ui> ui;
    if (!tindra::terminal::terminalWanted()) ui = tindra::posix::makeDesktopUi(argc, argv, instances);
    if (!ui) {
        const bool onTerminal = ::isatty(STDOUT_FILENO) && ::isatty(STDIN_FILENO);
        ui = std::make_unique<tindra::terminal::TerminalUi>(instances, STDIN_FILENO, stdout, onTerminal);
    }
    tindra::Program program(*ui, system);
    return tindra::startProgram(program, arguments);
}
