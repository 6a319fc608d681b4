// The Linux program: the window when a display is there, the terminal otherwise (or when
// TINDRA_UI=terminal says so). The command line is the program's own; it never picks the front-end.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Program.h"
#include "platform/posix/DesktopFrontEnd.h"
#include "platform/posix/InstanceChannel.h"
#include "platform/posix/PosixSystem.h"
#include "platform/terminal/TerminalUi.h"
#include "shell/Main.h"

namespace {

// The exit status when the window was asked for and cannot start: the program did not run.
constexpr int WindowUnavailable = 1;
// The exit status when the drive layer file is refused: the program did not run.
constexpr int LayerRefused = 1;

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
    // The user's locale gives the long time format of the result log.
    std::setlocale(LC_ALL, "");
    const std::vector<std::string> arguments(argv, argv + argc);

    tindra::posix::InstanceChannel instances;
    tindra::posix::PosixSystem system(instances);
    // Before any front-end starts: a refused layer ends the program with its reason on stderr.
    if (const auto refusal = system.layerRefusal()) {
        std::fputs(refusal->c_str(), stderr);
        return LayerRefused;
    }
    std::unique_ptr<tindra::Ui> ui;
    const std::string choice = variable("TINDRA_UI");
    if (!choice.empty() && choice != "qt" && choice != "terminal") {
        std::fprintf(stderr, "tindra: TINDRA_UI=%s is neither qt nor terminal; choosing as if it were not set.\n",
                     choice.c_str());
    }
    const bool anyDisplay = !variable("DISPLAY").empty() || !variable("WAYLAND_DISPLAY").empty() ||
                            !variable("QT_QPA_PLATFORM").empty();
    if (choice == "qt" || (choice != "terminal" && anyDisplay)) {
        std::string whyNot;
        ui = tindra::posix::makeDesktopUi(argc, argv, instances, whyNot);
        if (!ui && choice == "qt") {
            std::fprintf(stderr, "tindra: TINDRA_UI=qt, but the window cannot start: %s.\n", whyNot.c_str());
            return WindowUnavailable;
        }
        if (!ui) std::fprintf(stderr, "tindra: %s; using the terminal front-end.\n", whyNot.c_str());
    }
    // Outlives the front-end that shows what it takes.
    std::unique_ptr<tindra::terminal::ErrorStreamCapture> errors;
    if (!ui) {
        const bool onTerminal = ::isatty(STDOUT_FILENO) && ::isatty(STDIN_FILENO);
        auto terminal = std::make_unique<tindra::terminal::TerminalUi>(instances, STDIN_FILENO, stdout, onTerminal);
        if (onTerminal && ::isatty(STDERR_FILENO)) {
            errors = std::make_unique<tindra::terminal::ErrorStreamCapture>();
            terminal->showErrorsFrom(*errors);
        }
        ui = std::move(terminal);
    }
    tindra::Program program(*ui, system);
    return tindra::startProgram(program, arguments);
}
