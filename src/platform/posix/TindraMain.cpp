// The Linux program: the window when a display is there, the terminal otherwise (or when
// TINDRA_UI=terminal says so). The command line is the program's own; it never picks the front-end.
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Program.h"
#include "platform/posix/ChildWindow.h"
#include "platform/posix/DesktopFrontEnd.h"
#include "platform/posix/InstanceChannel.h"
#include "platform/posix/PosixSystem.h"
#include "platform/posix/PrivilegedChild.h"
#include "platform/posix/SpawnedProcess.h"
#include "platform/terminal/TerminalUi.h"
#include "shell/CommandLine.h"
#include "shell/FormDesign.h"
#include "shell/Main.h"
#include "shell/UnattendedUi.h"
#include "text/PrintableText.h"

namespace {

// The exit status when the window was asked for and cannot start: the program did not run.
constexpr int WindowUnavailable = 1;
// The exit status when the drive layer file is refused: the program did not run.
constexpr int LayerRefused = 1;
// The exit status when no folder of the user's own can hold the single-copy lock: the program
// did not run, since it could not tell whether another copy is working on the drives.
constexpr int NoSingleCopyCheck = 1;

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Whether the drive work goes to the privileged child: a user without administrator rights and
// without emulated drives in the current folder, in a mode that reaches a drive with a window or the
// terminal. The check and the unattended run stay one process: they are meant to run as root.
bool withPrivilegedChild(const tindra::CommandLine& options) {
    struct stat layer {};
    tindra::posix::StartSituation situation;
    situation.runsAsRoot = ::geteuid() == 0;
    situation.layerInCurrentFolder = ::lstat("libwnaspi32.so", &layer) == 0;
    situation.printsOnly = options.printsOnly();
    return tindra::posix::needsPrivilegedChild(situation) && !options.unattendedFrontEnd();
}

// A text of the window's own about the child: on the standard error beside a terminal
// front-end, in a box in front of the window.
void showChildText(tindra::Ui& ui, const std::string& text, bool terminalFrontEnd) {
    if (terminalFrontEnd) {
        std::fputs((tindra::printableLines(text) + "\n").c_str(), stderr);
    } else {
        ui.showMessage({text, std::nullopt, tindra::MessageIcon::None, tindra::MessageButtons::Ok});
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The user's locale gives the long time format of the result log.
    std::setlocale(LC_ALL, "");
    const std::vector<std::string> arguments(argv, argv + argc);

    tindra::posix::InstanceChannel instances;
    tindra::posix::PosixSystem system(instances);
    const tindra::CommandLine options = tindra::readCommandLine(arguments);
    const bool privilegedChild = withPrivilegedChild(options);
    // Before any front-end starts: a refused layer ends the program with its reason on stderr.
    // --help, --version and --history load no layer, so a refused one does not concern them; nor
    // does it the window of the privileged child, which loads none.
    if (const auto refusal = options.printsOnly() || privilegedChild ? std::nullopt : system.layerRefusal()) {
        std::fputs(tindra::printableLines(*refusal).c_str(), stderr);
        return LayerRefused;
    }
    // Every mode that may reach a drive looks for a running copy first; its lock needs a folder
    // no one else can write.
    if (std::string why; !options.printsOnly() && !instances.openPlace(why)) {
        std::fprintf(stderr,
                     "tindra: whether another copy is running cannot be told: %s. Nothing was done; set"
                     " XDG_RUNTIME_DIR to a folder only you can write.\n",
                     why.c_str());
        return NoSingleCopyCheck;
    }
    // The check and the unattended run have a front-end of their own: no window, no terminal prompt.
    if (options.unattendedFrontEnd()) {
        tindra::UnattendedUi unattended(system);
        tindra::Program program(unattended, system);
        unattended.reportTo(program);
        return tindra::startProgram(program, arguments);
    }
    std::unique_ptr<tindra::Ui> ui;
    const std::string choice = variable("TINDRA_UI");
    if (!choice.empty() && choice != "qt" && choice != "terminal") {
        std::fprintf(stderr, "tindra: TINDRA_UI=%s is neither qt nor terminal; choosing as if it were not set.\n",
                     tindra::printableAscii(choice).c_str());
    }
    const bool anyDisplay = !variable("DISPLAY").empty() || !variable("WAYLAND_DISPLAY").empty() ||
                            !variable("QT_QPA_PLATFORM").empty();
    // --help, --version and --history only print: no window for them.
    if (!options.printsOnly() && (choice == "qt" || (choice != "terminal" && anyDisplay))) {
        std::string whyNot;
        ui = tindra::posix::makeDesktopUi(argc, argv, instances, whyNot);
        if (!ui && choice == "qt") {
            std::fprintf(stderr, "tindra: TINDRA_UI=qt, but the window cannot start: %s.\n",
                         tindra::printableAscii(whyNot).c_str());
            return WindowUnavailable;
        }
        if (!ui) std::fprintf(stderr, "tindra: %s; using the terminal front-end.\n", tindra::printableAscii(whyNot).c_str());
    }
    // Outlives the front-end that shows what it takes.
    std::unique_ptr<tindra::terminal::ErrorStreamCapture> errors;
    const bool terminalFrontEnd = !ui;
    if (terminalFrontEnd) {
        const bool onTerminal = ::isatty(STDOUT_FILENO) && ::isatty(STDIN_FILENO);
        auto terminal = std::make_unique<tindra::terminal::TerminalUi>(instances, STDIN_FILENO, stdout, onTerminal);
        if (onTerminal && ::isatty(STDERR_FILENO)) {
            errors = std::make_unique<tindra::terminal::ErrorStreamCapture>();
            terminal->showErrorsFrom(*errors);
        }
        ui = std::move(terminal);
    }
    if (privilegedChild) {
        // One copy at a time, decided here as in one process; the child never looks.
        if (system.activateRunningInstance(tindra::ApplicationTitle)) return 0;
        tindra::posix::SpawnedProcess starter;
        const auto show = [terminalFrontEnd](tindra::Ui& shown, const std::string& text) {
            showChildText(shown, text, terminalFrontEnd);
        };
        return tindra::posix::runChildWindow(*ui, system, starter, show);
    }
    tindra::Program program(*ui, system);
    // The terminal front-end shows the upload on its bar: the decoder's dots would only break
    // its drawing (and a transcript's lines).
    std::ostream discarded(nullptr);
    if (terminalFrontEnd) program.package.decoderProgress = &discarded;
    return tindra::startProgram(program, arguments);
}
