// The window of a user's start with real processes: the built child (run directly, where pkexec
// would run it) and stand-ins for what pkexec reports when the child never ran. The window shows
// what the child shows and ends with its status, or with its own message when there was no child.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/ScriptedUi.h"
#include "fakes/VirtualSystem.h"
#include "platform/posix/ChildWindow.h"
#include "platform/posix/SpawnedProcess.h"
#include "text/MessageBoxes.h"
#include "text/Messages.h"

namespace tindra::posix {
namespace {

// Starts `program` in the place of pkexec and the child, with the environment the window gives.
class StandIn : public ProcessStarter {
public:
    explicit StandIn(std::vector<std::string> command) : command_(std::move(command)) {}
    bool isSystemProgram(const std::string&) override { return true; }
    std::variant<StartedChild, std::string> start(const ChildCommand& command) override {
        asked = command;
        return spawner_.start({command_.front(), command_, command.environment});
    }
    int waitForExit(int pid) override { return spawner_.waitForExit(pid); }
    ChildCommand asked;

private:
    std::vector<std::string> command_;
    SpawnedProcess spawner_;
};

struct WindowRun {
    int status = -1;
    std::vector<std::string> ownTexts;
    std::vector<MessageBoxRequest> boxes;
};

WindowRun runWindow(std::vector<std::string> command) {
    fakes::ScriptedUi ui;
    fakes::VirtualSystem system;
    StandIn starter(std::move(command));
    WindowRun run;
    run.status = runChildWindow(ui, system, starter,
                                [&run](Ui&, const std::string& text) { run.ownTexts.push_back(text); });
    run.boxes = ui.messages;
    EXPECT_EQ(starter.asked, helperCommand(starter.asked.program));
    return run;
}

TEST(ChildWindow, TheWindowShowsTheChildsBoxesAndEndsWithItsStatus) {
    // No SG layer where the child looks: it finds no drive, as one process as root would.
    const WindowRun run = runWindow({TINDRA_HELPER_PROGRAM});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.ownTexts.empty());
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes.front(), notice(MessageNoDevice));
}

struct NoChildCase {
    const char* name;
    const char* script;
    int status;
    std::string text;
};

class WithoutTheChild : public ::testing::TestWithParam<NoChildCase> {};

TEST_P(WithoutTheChild, TheWindowTellsWhyAndEndsWithOne) {
    const NoChildCase& c = GetParam();
    const WindowRun run = runWindow({"/bin/sh", "-c", c.script});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.ownTexts, std::vector<std::string>{c.text});
    EXPECT_TRUE(run.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, WithoutTheChild,
    ::testing::Values(NoChildCase{"Dismissed", "exit 126", 1, MessageRightsNotGranted},
                      NoChildCase{"NotAuthorised", "exit 127", 1, MessageRightsNotGranted},
                      NoChildCase{"NotTheProtocol", "echo hello; exit 0", 1,
                                  "The program's drive helper ended unexpectedly (status 0)."},
                      NoChildCase{"BrokeOffMidway", "echo ready; read line; exit 3", 3,
                                  "The program's drive helper ended unexpectedly (status 3)."}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tindra::posix
