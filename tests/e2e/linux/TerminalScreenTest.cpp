// The real Linux program on a pseudo-terminal: the window drawn and redrawn in place at the
// terminal's width, message boxes wrapped at word boundaries, the terminal's size followed, and
// the questions answered only by what is typed after they are asked. What the program writes is
// replayed on a model of the screen, which shows any line the program lost count of.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "ProgramRun.h"
#include "PtyProgram.h"
#include "ScreenModel.h"

namespace tindra::e2e {
namespace {

const std::string Program = TINDRA_PROGRAM;
const std::filesystem::path EmulatedLayer = TINDRA_EMULATED_LAYER;
const std::map<std::string, std::string> CLocale{{"LC_ALL", "C"}};
const std::string Title = "== TindraXL";
const std::string Question = "Yes or No? ";
const std::string Prompt = "Command (";
const std::string RestartText =
    "Please re-boot your computer and that all unsaved data should be saved before rebooting the system.";

// A folder with the emulated layer and one VKM-310 drive that takes the update, 100 times faster
// than real time.
std::filesystem::path driveFolder(const std::string& name, const std::string& vendor = "NORLO") {
    const auto folder = freshFolder(name);
    std::filesystem::copy_file(EmulatedLayer, folder / "libwnaspi32.so");
    std::ofstream(folder / "tindra-sim.ini") << "[layer]\ntime_scale = 100\nstate = state.ini\n"
                                                "[drive 0:1]\nvendor = " << vendor
                                             << "\nproduct = DVD-RW VKM-310\nrevision = KV22\nnew_revision = KV23\n"
                                                "key = 12 34 56\n";
    return folder;
}

// The rows of `screen` from the one starting with the first word of `text`, joined by single
// blanks until they are as long as `text`.
std::string rejoined(const std::vector<std::string>& screen, const std::string& text) {
    const std::string firstWord = text.substr(0, text.find(' '));
    for (std::size_t row = 0; row < screen.size(); ++row) {
        if (!screen[row].starts_with(firstWord)) continue;
        std::string joined = screen[row];
        while (joined.size() < text.size() && ++row < screen.size()) joined += " " + screen[row];
        return joined;
    }
    return {};
}

class TerminalScreen : public ::testing::TestWithParam<int> {};

// Admin question, the update, the restart question answered No (which ends the program): at every
// width the window is redrawn over itself and no line is longer than the terminal. Two drawings
// stay on screen: the one the update redraws in place (the decoder's progress dots no longer
// break it), and the one after the last box.
TEST_P(TerminalScreen, UpdateRedrawsInPlaceWithinTheWidthAndWrapsMessagesAtWords) {
    const int columns = GetParam();
    const auto folder = driveFolder("screen-" + std::to_string(columns));
    PtyProgram program(Program, folder, {}, CLocale, columns);
    ASSERT_TRUE(program.waitForOutput(Question, 30)) << program.output();
    program.type("y\r");
    ASSERT_TRUE(program.waitForOutput(Prompt, 30)) << program.output();
    program.type("u\r");
    ASSERT_TRUE(program.waitForOutput(Question, 120, 2)) << program.output();
    program.type("n\r");
    EXPECT_EQ(program.finish(30), 0);

    ScreenModel screen(columns, 60);
    screen.feed(program.output());
    const auto lines = screen.lines();
    std::string shown;
    for (const auto& line : lines) shown += line + "\n";
    EXPECT_EQ(screen.autoWraps(), 0) << shown;
    EXPECT_EQ(screen.linesStartingWith(Title), 2) << shown;
    EXPECT_EQ(screen.linesStartingWith(" Status: Update Successful"), 2) << shown;
    EXPECT_EQ(rejoined(lines, RestartText), RestartText) << shown;
    for (const auto& line : lines) EXPECT_LT(static_cast<int>(line.size()), columns) << line;
}

INSTANTIATE_TEST_SUITE_P(Widths, TerminalScreen, ::testing::Values(40, 80, 132));

// The bar counts the blocks while they go out, drawn in place; the decoder's dots never reach the
// screen, neither as lines of their own nor inside a drawing.
TEST(TerminalScreen, TheUploadShowsItsBlocksOnTheBarAndNoDecoderDot) {
    const auto folder = driveFolder("upload-progress");
    PtyProgram program(Program, folder, {}, CLocale, 80);
    ASSERT_TRUE(program.waitForOutput(Question, 30)) << program.output();
    program.type("y\r");
    ASSERT_TRUE(program.waitForOutput(Prompt, 30)) << program.output();
    program.type("u\r");
    ASSERT_TRUE(program.waitForOutput(Question, 120, 2)) << program.output();
    program.type("n\r");
    EXPECT_EQ(program.finish(30), 0);

    // Each drawing as it went out: the bar and the status of every one taken during the upload.
    const std::string& output = program.output();
    static const std::regex bar(" Progress \\[[#.]*\\] (\\d+)/(\\d+)\r?\n Status: Upload\\.\\.\\.\r?\n");
    std::map<int, std::set<int>> uploadPositions;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), bar); it != std::sregex_iterator(); ++it) {
        uploadPositions[std::stoi((*it)[2])].insert(std::stoi((*it)[1]));
    }
    const bool blocksCounted = std::any_of(uploadPositions.begin(), uploadPositions.end(), [](const auto& entry) {
        const auto& [blocks, shown] = entry;
        return blocks > 10 && shown.count(1) && shown.count(blocks / 2) && shown.count(blocks);
    });
    EXPECT_TRUE(blocksCounted) << output;

    ScreenModel screen(80, 60);
    screen.feed(output);
    for (const auto& line : screen.lines()) {
        EXPECT_FALSE(std::regex_match(line, std::regex("\\.+"))) << "decoder dots on the screen: " << line;
    }
    EXPECT_FALSE(std::regex_search(output, std::regex("(^|\n)\\.\\.\\.")));
}

TEST(TerminalScreen, KeysTypedDuringTheUpdateDoNotAnswerTheRestartQuestion) {
    const auto folder = driveFolder("type-ahead");
    PtyProgram program(Program, folder, {}, CLocale, 80);
    ASSERT_TRUE(program.waitForOutput(Question, 30)) << program.output();
    program.type("y\r");
    ASSERT_TRUE(program.waitForOutput(Prompt, 30)) << program.output();
    program.type("u\r");
    ASSERT_TRUE(program.waitForOutput("Upload...", 60)) << program.output();
    program.type("y\r");  // a stray key while the drive is flashed
    ASSERT_TRUE(program.waitForOutput(Question, 120, 2)) << program.output();
    program.type("n\r");
    EXPECT_EQ(program.finish(30), 0) << program.output();
    EXPECT_TRUE(std::filesystem::exists(folder / "libwnaspi32.so")) << "the stray y answered the restart question";
}

TEST(TerminalScreen, NewSizeLaysTheWindowOutAgainAtTheNewWidth) {
    const auto folder = driveFolder("resize");
    PtyProgram program(Program, folder, {}, CLocale, 132);
    ASSERT_TRUE(program.waitForOutput(Question, 30)) << program.output();
    program.type("y\r");
    ASSERT_TRUE(program.waitForOutput(Prompt, 30)) << program.output();
    const std::size_t before = program.outputSize();
    program.resize(40);
    ASSERT_TRUE(program.waitForOutput(Prompt, 30, 2)) << program.output();
    program.type("c\r");
    EXPECT_EQ(program.finish(30), 0);

    ScreenModel screen(132, 60);
    screen.feed(program.output().substr(0, before));
    const auto wide = screen.lines();
    screen.resize(40);
    screen.feed(program.output().substr(before));
    EXPECT_EQ(screen.autoWraps(), 0);
    const auto lines = screen.lines();
    ASSERT_GT(lines.size(), wide.size());
    bool narrowTitle = false;
    for (std::size_t row = wide.size(); row < lines.size(); ++row) {
        EXPECT_LT(lines[row].size(), 40u) << lines[row];
        narrowTitle = narrowTitle || lines[row].starts_with(Title);
    }
    EXPECT_TRUE(narrowTitle) << "no window drawn after the new size";
}

TEST(TerminalScreen, WrongAnswerSaysWhatIsAcceptedAndCtrlCAsksAgain) {
    const auto folder = driveFolder("answers");
    PtyProgram program(Program, folder, {}, CLocale, 80);
    ASSERT_TRUE(program.waitForOutput(Question, 30)) << program.output();
    program.type("maybe\r");
    ASSERT_TRUE(program.waitForOutput("Type y or yes for Yes, n or no for No: ", 10)) << program.output();
    program.type("\x03");
    ASSERT_TRUE(program.waitForOutput(Question, 10, 2)) << program.output();
    EXPECT_EQ(occurrences(program.output(), "User is required to have Administrator rights"), 2) << program.output();
    program.type("n\r");
    EXPECT_EQ(program.finish(30), 0) << "No to the administrator question ends the program";
}

TEST(TerminalScreen, ControlBytesFromTheDriveReachNoTerminal) {
    // An escape sequence in the vendor name would clear the screen.
    const auto folder = driveFolder("drive-text", "N\x1b[2JLO");
    const RunResult run = runProgram(Program, folder, {}, "y\n", CLocale, 60);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("N?[2JLO"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace tindra::e2e
