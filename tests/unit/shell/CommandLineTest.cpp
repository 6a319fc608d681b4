// Reading the options: spellings on both platforms, the order in which modes win, values, and the
// arguments that stay ignored.
#include <gtest/gtest.h>

#include "shell/CommandLine.h"
#include "support/NamedAfterCase.h"

namespace tindra {
namespace {

// Each row is one command line, without the program's path, and the mode readCommandLine must pick
// from it under the given spelling.
struct ModeCase {
    const char* name;
    std::vector<std::string> arguments;  // after the program's path
    // The spelling decides whether a leading slash marks an option. With DoubleDash, "/check" is
    // an ordinary argument and the mode stays Window, as the SlashIsAPathElsewhere row shows.
    OptionSpelling spelling;
    RunMode mode;
};

class ModeOption : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeOption, PicksTheMode) {
    std::vector<std::string> arguments = GetParam().arguments;
    // The path goes in front so that the rows list only the arguments, which means readCommandLine
    // must pass over element zero.
    arguments.insert(arguments.begin(), "C:\\Tindra\\tindra.exe");
    EXPECT_EQ(readCommandLine(arguments, GetParam().spelling).mode, GetParam().mode);
}

// These are short names for the table below. Slash accepts both "--" and "/", while Dash accepts
// only "--".
constexpr auto Dash = OptionSpelling::DoubleDash;
constexpr auto Slash = OptionSpelling::DoubleDashOrSlash;

// The rows fix four rules. Option names match in any case. Only an exact name counts, so a single
// dash, a trailing blank or "=value" on a mode option leaves the mode at Window. Unknown options
// are skipped. Help wins over Check, Version over Yes, and Check over Yes, whatever their order.
INSTANTIATE_TEST_SUITE_P(
    Table, ModeOption,
    ::testing::Values(ModeCase{"Nothing", {}, Dash, RunMode::Window},
                      ModeCase{"Help", {"--help"}, Dash, RunMode::Help},
                      ModeCase{"HelpInCapitals", {"--HELP"}, Dash, RunMode::Help},
                      ModeCase{"Version", {"--version"}, Dash, RunMode::Version},
                      ModeCase{"History", {"--history"}, Dash, RunMode::History},
                      ModeCase{"Check", {"--check"}, Dash, RunMode::Check},
                      ModeCase{"Yes", {"--yes"}, Dash, RunMode::Unattended},
                      ModeCase{"SlashOnWindows", {"/check"}, Slash, RunMode::Check},
                      ModeCase{"SlashYesOnWindows", {"/YES"}, Slash, RunMode::Unattended},
                      ModeCase{"SlashIsAPathElsewhere", {"/check"}, Dash, RunMode::Window},
                      ModeCase{"SingleDashIgnored", {"-check"}, Slash, RunMode::Window},
                      ModeCase{"TrailingBlankIgnored", {"--check "}, Dash, RunMode::Window},
                      ModeCase{"ValueOnAModeIgnored", {"--yes=1"}, Dash, RunMode::Window},
                      ModeCase{"UnknownIgnored", {"--frobnicate", "--check"}, Dash, RunMode::Check},
                      ModeCase{"HelpWinsOverCheck", {"--check", "--help"}, Dash, RunMode::Help},
                      ModeCase{"VersionWinsOverYes", {"--yes", "--version"}, Dash, RunMode::Version},
                      ModeCase{"CheckWinsOverYes", {"--yes", "--check"}, Dash, RunMode::Check}),
    NamedAfterCase());

// The name after --json is compared without case, but the value keeps its case and blanks.
// "--json=" with nothing after it counts the same as --json alone: json is set and no file is
// named.
TEST(CommandLine, JsonWithAndWithoutAFile) {
    const CommandLine plain = readCommandLine({"tindra", "--check", "--json"}, Dash);
    EXPECT_TRUE(plain.json);
    EXPECT_FALSE(plain.jsonFile);

    const CommandLine named = readCommandLine({"tindra", "--yes", "--JSON=Result Dir/Out.json"}, Dash);
    EXPECT_TRUE(named.json);
    EXPECT_EQ(named.jsonFile, "Result Dir/Out.json") << "the file name keeps its case and blanks";

    const CommandLine empty = readCommandLine({"tindra", "--json="}, Dash);
    EXPECT_TRUE(empty.json);
    EXPECT_FALSE(empty.jsonFile) << "an empty name means standard output";

    const CommandLine windows = readCommandLine({"tindra.exe", "/json=C:\\out.json"}, Slash);
    EXPECT_EQ(windows.jsonFile, "C:\\out.json");
}

// The three rules are separate flags that are all off by default. unattendedFrontEnd comes out
// true with --yes present and false for --restart alone, so a rule flag does not turn on the
// unattended front end.
TEST(CommandLine, TheRulesOfTheUnattendedRun) {
    const CommandLine none = readCommandLine({"tindra", "--yes"}, Dash);
    EXPECT_FALSE(none.allowOlder || none.allowReinstall || none.restart);

    const CommandLine all = readCommandLine({"tindra", "--yes", "--allow-older", "--Allow-Reinstall", "--restart"}, Dash);
    EXPECT_TRUE(all.allowOlder);
    EXPECT_TRUE(all.allowReinstall);
    EXPECT_TRUE(all.restart);
    EXPECT_TRUE(all.unattendedFrontEnd());
    EXPECT_FALSE(readCommandLine({"tindra", "--restart"}, Dash).unattendedFrontEnd());
}

// /lfo has its own spelling rule. It is recognised in any case even under Dash, where other slash
// options are ordinary arguments, and "--lfo" does not set it even under Slash.
TEST(CommandLine, TheResultLogKeepsItsOwnSpellingEverywhere) {
    EXPECT_TRUE(readCommandLine({"tindra", "/LFO"}, Dash).resultLog);
    EXPECT_TRUE(readCommandLine({"tindra", "/lfo", "--check"}, Slash).resultLog);
    EXPECT_FALSE(readCommandLine({"tindra", "--lfo"}, Slash).resultLog);
}

// Besides naming every option, the usage must list the exit statuses 0, 1 and 5, each at the start
// of a line indented by two blanks.
TEST(CommandLine, UsageNamesEveryOptionAndExitStatus) {
    const std::string usage = usageText();
    for (const char* option : {"--check", "--yes", "--allow-older", "--allow-reinstall", "--restart", "--ignore-power", "--json",
                               "--history", "--version", "--help", "/lfo"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    for (const char* status : {"\n  0  ", "\n  1  ", "\n  5  "}) EXPECT_NE(usage.find(status), std::string::npos);
}

}  // namespace
}  // namespace tindra
