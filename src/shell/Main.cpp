#include "shell/Main.h"

#include <cstdio>
#include <iostream>

#include "Program.h"
#include "shell/CommandLine.h"
#include "shell/FormDesign.h"
#include "shell/Routines.h"
#include "shell/UnattendedResult.h"
#include "update/UpdateEngine.h"
#include "update/UpdateHistory.h"

namespace tindra {

namespace {

constexpr char LogFileName[] = "outfile";

// Empties an existing log or creates it: "r" tells whether it exists, then "w+" or "w".
void openResultLog(Program& program) {
    System& system = program.system;
    if (auto probe = system.openFile(LogFileName, "r")) {
        probe->close();
        program.shell.LogFile = system.openFile(LogFileName, "w+");
    } else {
        program.shell.LogFile = system.openFile(LogFileName, "w");
    }
}

void writeResultLog(Program& program) {
    auto& log = program.shell.LogFile;
    if (!log) return;
    const std::string time = program.system.timeOfDay();
    char line[32];
    std::snprintf(line, sizeof line, "ErrorLevel:%d ", static_cast<int>(program.shell.ErrorLevel));
    log->write(std::string(line) + time + "\n");
    log->close();
    log.reset();
}

// The modes that only print: no running copy is looked for and no drive layer is loaded.
std::optional<int> printOnly(Program& program) {
    switch (program.shell.options.mode) {
        case RunMode::Help: program.system.writeConsole(usageText()); return 0;
        case RunMode::Version: program.system.writeConsole(versionText(program)); return 0;
        case RunMode::History: return printUpdateHistory(program);
        default: return std::nullopt;
    }
}

void prepareUnattendedStart(Program& program) {
    const CommandLine& options = program.shell.options;
    // The check sends nothing that could change a drive, whatever the scan's code asks for.
    if (options.mode == RunMode::Check) program.drive.ReadOnly = true;
    // Standard output carries the document and nothing else.
    if (options.json && !options.jsonFile) program.package.decoderMessages = &std::cerr;
    // The decoder's dots would land between the messages on the error stream; progress shows as
    // lines there instead, when a person watches it.
    static std::ostream discarded(nullptr);
    if (!program.package.decoderProgress) program.package.decoderProgress = &discarded;
}

}  // namespace

void runMainWindow(Program& program) {
    try {
        program.ui.setApplicationTitle(ApplicationTitle);
        program.Form1 = std::make_unique<TForm1>(program);
        program.Form1->construct();
        // quitApplication during construction ends the loop as soon as it would start.
        if (!program.shell.Terminated) program.ui.runMessageLoop();
    } catch (const ToolkitError& error) {
        program.ui.showException(error.what());
    }
}

int startProgram(Program& program, const std::vector<std::string>& arguments) {
    program.shell.options = readCommandLine(arguments);
    const CommandLine& options = program.shell.options;
    program.update.rules = options.runRules();
    if (const auto status = printOnly(program)) return *status;
    if (program.system.activateRunningInstance(ApplicationTitle)) {
        return options.unattendedFrontEnd() ? refuseBesideRunningCopy(program) : 0;
    }
    program.record.open(program.system);
    if (options.unattendedFrontEnd()) prepareUnattendedStart(program);

    if (options.resultLog) openResultLog(program);
    runMainWindow(program);
    // --yes: the run itself, its questions answered by the rules, once the scan has offered it.
    if (options.mode == RunMode::Unattended && !program.shell.Terminated && program.update.UpdateOffered) {
        updateRun(program);
    }

    if (options.unattendedFrontEnd()) {
        const int status = finishUnattendedStart(program);
        // The check's own status (a refused command) goes to the log as well.
        raiseErrorLevel(program, static_cast<std::int8_t>(status));
    }
    writeResultLog(program);
    const int exitStatus = program.shell.ErrorLevel;
    program.record.end(exitStatus);
    return exitStatus;
}

}  // namespace tindra
