// Start-up, command line, result log and exit status.
#include <gtest/gtest.h>

#include "Program.h"
#include "fakes/ScriptedUi.h"
#include "fakes/VirtualSystem.h"
#include "shell/CommandLine.h"
#include "shell/Main.h"
#include "shell/Routines.h"

namespace tindra {
namespace {

// start() puts the program path in front and scripts the loop to close the form at once, so
// startProgram returns after a single pass.
struct StartupTest : ::testing::Test {
    fakes::ScriptedUi ui;
    fakes::VirtualSystem system;
    Program program{ui, system};

    int start(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "C:\\Tindra\\tindra.exe");
        ui.inLoop([this](TForm1& form) { form.FormClose(); });
        return startProgram(program, arguments);
    }
};

// With another copy running, startProgram only finds that copy's window and brings it forward. It
// returns 0 before the /lfo log is touched, before a form is made and before the loop runs.
TEST_F(StartupTest, SecondStartBringsTheFirstForwardAndLeavesTheLogAlone) {
    system.runningInstance = true;
    system.files["outfile"] = "old\n";
    EXPECT_EQ(startProgram(program, {"tindra.exe", "/lfo"}), 0);
    EXPECT_EQ(system.calls, (std::vector<std::string>{"find window Norlo Pelkado", "bring forward Norlo Pelkado"}));
    EXPECT_EQ(system.files["outfile"], "old\n");
    EXPECT_FALSE(program.Form1);
    EXPECT_FALSE(ui.loopRan);
}

// This is the update record that a windowed start opens for reading.
const std::string RecordPath = "C:\\ProgramData\\Tindra\\updates.jsonl";

// With no arguments, the run sets the title, the scripted close ends the loop, and the only file
// opened is the record.
TEST_F(StartupTest, FirstStartTitlesTheApplicationAndRunsTheLoop) {
    EXPECT_EQ(start({}), 0);
    EXPECT_EQ(ui.applicationTitle, "Norlo Pelkado");
    EXPECT_TRUE(ui.loopRan);
    EXPECT_TRUE(ui.terminated);
    EXPECT_EQ(system.callsStartingWith("open "), (std::vector<std::string>{"open " + RecordPath + " r"}))
        << "without /lfo only the update record is opened, for reading";
}

struct OptionCase {
    const char* argument;
    bool opensLog;
};

class LogOptionTest : public StartupTest, public ::testing::WithParamInterface<OptionCase> {};

// The log is made only when an argument equals "/lfo" in any letter case. A trailing blank, a
// dash, a missing slash or an extra letter each leave it unmade.
TEST_P(LogOptionTest, OnlyTheOptionItselfInAnyCaseOpensTheLog) {
    start({GetParam().argument});
    EXPECT_EQ(system.files.count("outfile") == 1, GetParam().opensLog);
}

INSTANTIATE_TEST_SUITE_P(Spellings, LogOptionTest,
                         ::testing::Values(OptionCase{"/lfo", true}, OptionCase{"/LFO", true},
                                           OptionCase{"/Lfo", true}, OptionCase{"/lfo ", false},
                                           OptionCase{"-lfo", false}, OptionCase{"lfo", false},
                                           OptionCase{"/lfox", false}));

// The log is first opened with "r" to see whether it exists, then reopened with "w+", which
// empties it. It ends up holding a single "ErrorLevel:<status> <time>" line, with the time taken
// from the virtual clock.
TEST_F(StartupTest, ExistingLogIsEmptiedAndHoldsOneLine) {
    system.files["outfile"] = "ErrorLevel:5 01:02:03\nmore\n";
    EXPECT_EQ(start({"/lfo"}), 0);
    EXPECT_EQ(system.files["outfile"], "ErrorLevel:0 12:34:56\n");
    EXPECT_EQ(system.callsStartingWith("open outfile"),
              (std::vector<std::string>{"open outfile r", "open outfile w+"}));
}

// When the "r" open finds no file, the log is created with mode "w" instead of "w+".
TEST_F(StartupTest, MissingLogIsCreatedWithModeW) {
    EXPECT_EQ(start({"/lfo"}), 0);
    EXPECT_EQ(system.callsStartingWith("open outfile"), (std::vector<std::string>{"open outfile r", "open outfile w"}));
    EXPECT_EQ(system.files["outfile"], "ErrorLevel:0 12:34:56\n");
}

// An unopenable log produces no message of its own, and the exit status stays 0.
TEST_F(StartupTest, LogThatCannotBeCreatedIsPassedOverSilently) {
    system.unopenable.insert("outfile");
    EXPECT_EQ(start({"/lfo"}), 0);
    // Only the scan's notice that no drive was found (no ASPI layer here).
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "You don't have administrator right to process.\n or No device is recognized!");
    EXPECT_EQ(system.files.count("outfile"), 0u);
}

// Error 972 sets status 5 in both the exit status and the log. Its message has no caption, no icon
// and an Ok button only.
TEST_F(StartupTest, Error972EndsWithStatusFiveInTheLogAndTheExitStatus) {
    ui.inLoop([this](TForm1&) { fatalError972(program); });
    EXPECT_EQ(startProgram(program, {"tindra.exe", "/LFO"}), 5);
    EXPECT_EQ(system.files["outfile"], "ErrorLevel:5 12:34:56\n");
    ASSERT_EQ(ui.messages.size(), 2u) << "the scan's no-device notice, then the fatal message";
    EXPECT_EQ(ui.messages[1], (MessageBoxRequest{"Error 972!!!\nPlease contact your vendor immediately!",
                                                 std::nullopt, MessageIcon::None, MessageButtons::Ok}));
}

// Error 911 ends a run in which the drive was not updated: exit status 1, in the log too.
TEST_F(StartupTest, Error911ShowsItsMessageAndExitsWithOne) {
    // The close box is locked first so that the test can show the fatal path unlocking it.
    ui.inLoop([this](TForm1&) {
        lockCloseButton(program);
        fatalError911(program);
    });
    EXPECT_EQ(startProgram(program, {"tindra.exe", "/lfo"}), 1);
    EXPECT_EQ(system.files["outfile"], "ErrorLevel:1 12:34:56\n");
    ASSERT_EQ(ui.messages.size(), 2u) << "the scan's no-device notice, then the fatal message";
    EXPECT_EQ(ui.messages[1].text, "Error 911!\nPlease contact your vendor!");
    EXPECT_FALSE(ui.messages[1].caption.has_value());
    EXPECT_TRUE(program.Form1->borderIcons.systemMenu) << "the fatal path puts the close box back";
    EXPECT_TRUE(ui.terminated);
}

// A failure recorded after a failed commit does not hide it: 5 is never lowered to 1.
TEST_F(StartupTest, AFailureAfterAFailedCommitKeepsFive) {
    // A failure recorded before or after error 972 still leaves the run ending with 5.
    ui.inLoop([this](TForm1&) {
        recordFailure(program);
        fatalError972(program);
        recordFailure(program);
    });
    EXPECT_EQ(startProgram(program, {"tindra.exe"}), 5);
}

// A ToolkitError thrown inside the loop goes to the UI's exception list. The run still writes the
// log and returns 0.
TEST_F(StartupTest, ToolkitExceptionIsShownThenTheLogIsWritten) {
    ui.inLoop([](TForm1&) { throw ToolkitError("Access violation"); });
    EXPECT_EQ(startProgram(program, {"tindra.exe", "/lfo"}), 0);
    EXPECT_EQ(ui.exceptions, (std::vector<std::string>{"Access violation"}));
    EXPECT_EQ(system.files["outfile"], "ErrorLevel:0 12:34:56\n");
}

// Quitting before start-up sets the terminated state, so startProgram skips the loop but still
// writes the log.
TEST_F(StartupTest, QuitDuringConstructionSkipsTheLoopButStillLogs) {
    quitApplication(program);
    EXPECT_EQ(startProgram(program, {"tindra.exe", "/lfo"}), 0);
    EXPECT_FALSE(ui.loopRan);
    EXPECT_EQ(system.files["outfile"], "ErrorLevel:0 12:34:56\n");
}

// The ErrorLevel of -1 comes back as -1, not as a large unsigned value.
TEST_F(StartupTest, ExitStatusIsTheSignExtendedErrorLevel) {
    ui.inLoop([this](TForm1& form) {
        program.shell.ErrorLevel = -1;
        form.FormClose();
    });
    EXPECT_EQ(startProgram(program, {"tindra.exe"}), -1);
}

// The pointer-size check runs only on Windows builds and is skipped elsewhere.
TEST(PointerSize, WindowsBuildIs32Bit) {
#ifdef _WIN32
    EXPECT_EQ(sizeof(void*), 4u);
#else
    GTEST_SKIP() << "native build";
#endif
}

}  // namespace
}  // namespace tindra

namespace tindra {
namespace {

// --help and --version print and end: no running copy is looked for, no drive layer is loaded and
// no window is made.
TEST_F(StartupTest, HelpAndVersionPrintAndLoadNothing) {
    // Each option gets a fresh UI and system with another copy marked as running. An empty calls
    // list therefore shows that no search for that copy was made.
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        fakes::ScriptedUi quietUi;
        fakes::VirtualSystem quietSystem;
        quietSystem.runningInstance = true;
        Program quiet{quietUi, quietSystem};
        EXPECT_EQ(startProgram(quiet, {"tindra", option}), 0);
        // The streamed message is evaluated only when the expectation fails, so front() is read
        // only when calls is not empty.
        EXPECT_TRUE(quietSystem.calls.empty()) << quietSystem.calls.front();
        EXPECT_FALSE(quiet.Form1);
        EXPECT_FALSE(quietUi.loopRan);
        EXPECT_TRUE(quietSystem.errorConsole.empty());
    }
}

// --help writes exactly usageText to the console. --version output begins with the program name,
// the version and a "firmware: " line.
TEST_F(StartupTest, HelpShowsTheUsageAndVersionTheFirmware) {
    EXPECT_EQ(startProgram(program, {"tindra", "--help"}), 0);
    EXPECT_EQ(system.console, usageText());

    fakes::ScriptedUi otherUi;
    fakes::VirtualSystem otherSystem;
    Program other{otherUi, otherSystem};
    EXPECT_EQ(startProgram(other, {"tindra", "--version"}), 0);
    EXPECT_EQ(otherSystem.console.rfind("tindra " TINDRA_TEST_VERSION "\nfirmware: ", 0), 0u) << otherSystem.console;
}

// A script must not take "another copy did it" for success: the check and the unattended run end
// with 1 and say why; the window program keeps its silent 0.
TEST_F(StartupTest, CheckOrUnattendedRunBesideARunningCopyEndsWithOne) {
    // With --json, the console holds the result document alone: it starts with the schema field
    // and ends with exitStatus 1, while the reason goes to the error console.
    for (const char* option : {"--check", "--yes"}) {
        SCOPED_TRACE(option);
        fakes::ScriptedUi quietUi;
        fakes::VirtualSystem quietSystem;
        quietSystem.runningInstance = true;
        Program quiet{quietUi, quietSystem};
        EXPECT_EQ(startProgram(quiet, {"tindra", option, "--json"}), 1);
        EXPECT_NE(quietSystem.errorConsole.find("Another copy of the program is running"), std::string::npos);
        EXPECT_NE(quietSystem.console.find("\"exitStatus\":1}"), std::string::npos) << quietSystem.console;
        EXPECT_EQ(quietSystem.console.rfind("{\"schema\":\"tindra-result/1\"", 0), 0u) << "nothing but the document";
        EXPECT_FALSE(quiet.Form1);
    }
}

}  // namespace
}  // namespace tindra
