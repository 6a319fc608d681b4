// Which front-end the Linux program takes for the display it finds: the window only when its
// display answers, the terminal (and a word why) when it does not, and a plain refusal when the
// window was asked for by name and cannot start. Never Qt's own abort.
#include <gtest/gtest.h>

#include "ProgramRun.h"

namespace tindra::e2e {
namespace {

const std::string Program = TINDRA_PROGRAM;
// A display number no test machine runs a server on.
const std::string MissingDisplay = ":4242";

struct ChoiceCase {
    const char* name;
    std::map<std::string, std::string> environment;
    int exitStatus;
    bool terminal;        // the terminal front-end ran (the no-device window on standard output)
    std::string errors;   // on standard error; empty: nothing at all
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class FrontEndChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(FrontEndChoice, TakesTheFrontEndThatCanStart) {
    const ChoiceCase& c = GetParam();
    auto environment = c.environment;
    environment["LC_ALL"] = "C";
    const RunResult run = runProgram(Program, freshFolder(std::string("choice-") + c.name), {}, "", environment, 60);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.errors;
    EXPECT_EQ(run.output.find(">> Can't recognize device!") != std::string::npos, c.terminal) << run.output;
    if (c.errors.empty()) {
        EXPECT_EQ(run.errors, "");
    } else {
        EXPECT_NE(run.errors.find(c.errors), std::string::npos) << run.errors;
    }
    EXPECT_EQ(run.errors.find("Reinstalling"), std::string::npos) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Displays, FrontEndChoice,
    ::testing::Values(
        ChoiceCase{"NoDisplay", {}, 0, true, ""},
        ChoiceCase{"UnreachableX", {{"DISPLAY", MissingDisplay}}, 0, true,
                   "tindra: cannot connect to the X display \":4242\"; using the terminal front-end.\n"},
        ChoiceCase{"UnreachableWayland", {{"WAYLAND_DISPLAY", "no-such-wayland-0"}}, 0, true,
                   "cannot connect to the Wayland display \"no-such-wayland-0\"; using the terminal front-end.\n"},
        ChoiceCase{"TerminalAskedForWithDisplay", {{"TINDRA_UI", "terminal"}, {"DISPLAY", MissingDisplay}}, 0, true,
                   ""},
        ChoiceCase{"QtAskedForUnreachableX", {{"TINDRA_UI", "qt"}, {"DISPLAY", MissingDisplay}}, 1, false,
                   "tindra: TINDRA_UI=qt, but the window cannot start: cannot connect to the X display \":4242\".\n"},
        ChoiceCase{"QtAskedForNoDisplay", {{"TINDRA_UI", "qt"}}, 1, false,
                   "tindra: TINDRA_UI=qt, but the window cannot start: no display"},
        ChoiceCase{"QtPlatformXcbUnreachable", {{"TINDRA_UI", "qt"}, {"QT_QPA_PLATFORM", "xcb"}}, 1, false,
                   "DISPLAY is not set"},
        ChoiceCase{"UnknownChoice", {{"TINDRA_UI", "gtk"}}, 0, true, "TINDRA_UI=gtk is neither qt nor terminal"}),
    [](const ::testing::TestParamInfo<ChoiceCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tindra::e2e
