#include "shell/Main.h"

#include <cstdio>
#include <cstring>

#include "Program.h"
#include "shell/AnsiText.h"
#include "shell/FormDesign.h"
#include "shell/Messages.h"
#include "update/PowerCheck.h"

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
        if (argument == IgnorePowerOption) program.shell.IgnorePower = true;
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

void showFatal(Program& program, const char* text) {
    program.ui.showMessage({text, std::nullopt, MessageIcon::None, MessageButtons::Ok});
}

}  // namespace

int startProgram(Program& program, const std::vector<std::string>& arguments) {
    if (program.system.activateRunningInstance(ApplicationTitle)) return 0;
    program.record.open(program.system);

    try {
        readCommandLine(program, arguments);
        program.ui.setApplicationTitle(ApplicationTitle);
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

void quitApplication(Program& program) {
    program.shell.Terminated = true;
    program.ui.terminate();
    program.drive.AspiLibrary.reset();
}

void lockCloseButton(Program& program) {
    BorderIcons icons = program.Form1->borderIcons;
    icons.systemMenu = false;
    program.Form1->setBorderIcons(icons);
}

void unlockCloseButton(Program& program) {
    BorderIcons icons = program.Form1->borderIcons;
    icons.systemMenu = true;
    program.Form1->setBorderIcons(icons);
}

void recordFailure(Program& program) {
    std::int8_t& level = program.shell.ErrorLevel;
    if (level < ErrorLevelFailed) level = ErrorLevelFailed;
}

void fatalError911(Program& program) {
    recordFailure(program);
    showFatal(program, MessageError911);
    unlockCloseButton(program);
    quitApplication(program);
}

void fatalError972(Program& program) {
    program.shell.ErrorLevel = ErrorLevelCommitFailed;
    showFatal(program, MessageError972);
    unlockCloseButton(program);
    quitApplication(program);
}

void sleepWithMessages(Program& program, std::int32_t milliseconds) {
    // A negative count is no wait at all (it would otherwise become a sleep of some 49 days).
    if (milliseconds <= 0) return;
    while (milliseconds > 1000) {
        program.system.sleep(1000);
        milliseconds -= 1000;
        program.ui.processMessages();
    }
    program.system.sleep(static_cast<std::uint32_t>(milliseconds));
}

bool copyBlock(std::span<const std::uint8_t> source, std::int32_t offset, std::uint32_t length,
               std::span<std::uint8_t> destination) {
    if (offset < 0) return false;
    const auto start = static_cast<std::size_t>(offset);
    if (start > source.size() || length > source.size() - start) return false;
    if (destination.empty() || length > destination.size() - 1) return false;
    if (length > 0) std::memcpy(destination.data(), source.data() + start, length);
    destination[length] = 0;
    return true;
}

}  // namespace tindra
