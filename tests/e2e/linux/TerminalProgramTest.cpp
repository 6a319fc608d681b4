// The real Linux program through its terminal front-end: input from a pipe, no display.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "ProgramRun.h"

namespace tindra::e2e {
namespace {

// TINDRA_PROGRAM comes from a preprocessor definition and names the program under test.
const std::string Program = TINDRA_PROGRAM;
// Every run gets LC_ALL=C, so the program's locale does not depend on the machine's environment.
const std::map<std::string, std::string> CLocale{{"LC_ALL", "C"}};

// Empty input reaches end of input, which closes the program; without /lfo no log file appears.
TEST(TerminalProgram, WithoutAnyDriveShowsTheNoDeviceStateAndEndsWithZeroAtEndOfInput) {
    const auto folder = freshFolder("no-drive");
    const RunResult run = runProgram(Program, folder, {}, "", CLocale);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find(">> Can't recognize device!\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("(end of input) close"), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(folder / "outfile"));
}

TEST(TerminalProgram, LogOptionInAnyCaseWritesOneLineWithErrorLevelAndTime) {
    // The log option is matched regardless of case.
    for (const std::string option : {"/lfo", "/LFO", "/Lfo"}) {
        const auto folder = freshFolder("log");
        {
            // A stale log is planted first; since regex_match needs the whole file to be the
            // single line, the check proves the run replaced it.
            std::ofstream old(folder / "outfile");
            old << "old content that must go\n";
        }
        const RunResult run = runProgram(Program, folder, {option}, "", CLocale);
        EXPECT_EQ(run.exitStatus, 0);
        const std::string log = readFile(folder / "outfile");
        EXPECT_TRUE(std::regex_match(log, std::regex("ErrorLevel:0 [0-2][0-9]:[0-5][0-9]:[0-5][0-9]\n")))
            << option << ": " << log;
    }
}

TEST(TerminalProgram, OptionsThatOnlyLookLikeTheLogOptionWriteNothing) {
    // A dash instead of the slash, a trailing blank, or no slash at all each leave no log.
    for (const std::string option : {"-lfo", "/lfo ", "lfo"}) {
        const auto folder = freshFolder("no-log");
        const RunResult run = runProgram(Program, folder, {option}, "", CLocale);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_FALSE(std::filesystem::exists(folder / "outfile")) << option;
    }
}

TEST(TerminalProgram, SecondStartBringsTheFirstForwardAndEndsWithZeroWithoutTouchingTheLog) {
    const auto folder = freshFolder("second-start");
    // The first copy keeps running and reaches its command prompt before the second starts.
    RunningProgram first(Program, folder, {}, CLocale);
    // Without a drive the first copy shows the no-device notice before its window.
    ASSERT_TRUE(first.waitForOutput("Press Enter for OK:", 10));
    first.write("\n");
    ASSERT_TRUE(first.waitForOutput("Command (", 10));
    {
        std::ofstream old(folder / "outfile");
        old << "left alone\n";
    }
    // Started with /lfo, the second copy still prints nothing and leaves the planted log as it
    // was.
    const RunResult second = runProgram(Program, folder, {"/lfo"}, "", CLocale, 10);
    EXPECT_EQ(second.exitStatus, 0);
    EXPECT_EQ(second.output, "") << "the second copy shows nothing";
    EXPECT_EQ(readFile(folder / "outfile"), "left alone\n");
    EXPECT_TRUE(first.waitForOutput("(The program was started again: this is its window.)", 10));

    // The c command ends the first copy, whose output echoes it as "> c".
    first.write("c\n");
    const RunResult firstEnd = first.finish(10);
    EXPECT_EQ(firstEnd.exitStatus, 0);
    EXPECT_NE(firstEnd.output.find("> c\n"), std::string::npos);
}

}  // namespace
}  // namespace tindra::e2e
