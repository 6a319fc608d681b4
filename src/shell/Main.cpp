#include "shell/Main.h"

#include <algorithm>
#include <cstdio>

#include "Program.h"
#include "shell/AnsiText.h"
#include "shell/FormDesign.h"
#include "update/UpdateHistory.h"

namespace tindra {

namespace {

constexpr char LogFileName[] = "outfile";
constexpr char LogOption[] = "/lfo";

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

void readCommandLine(Program& program, const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (ansiLowerCase(argument) == LogOption) openResultLog(program);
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


bool asksForHistory(const std::vector<std::string>& arguments) {
    return arguments.size() > 1 && std::find(arguments.begin() + 1, arguments.end(), HistoryOption) != arguments.end();
}

}  // namespace

int startProgram(Program& program, const std::vector<std::string>& arguments) {
    // The record is read while another copy runs, and without a drive layer.
    if (asksForHistory(arguments)) return printUpdateHistory(program);
    if (program.system.activateRunningInstance(ApplicationTitle)) return 0;
    program.record.open(program.system);

    try {
        readCommandLine(program, arguments);
        program.ui.setApplicationTitle(ApplicationTitle);
        // Before the scan, so that it shows even when the drive it names no longer answers.
        reportUnfinishedUpdates(program);
        program.Form1 = std::make_unique<TForm1>(program);
        program.Form1->construct();
        // quitApplication during construction ends the loop as soon as it would start.
        if (!program.shell.Terminated) program.ui.runMessageLoop();
    } catch (const ToolkitError& error) {
        program.ui.showException(error.what());
    }

    writeResultLog(program);
    const int exitStatus = program.shell.ErrorLevel;
    program.record.end(exitStatus);
    return exitStatus;
}

}  // namespace tindra
