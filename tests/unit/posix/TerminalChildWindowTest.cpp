// The terminal front-end as the window of the built child: the child's box is drawn and answered
// from the input, the loop takes the child's messages as they come, and the end of the input is
// the window's close, which the child takes as exit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fakes/VirtualSystem.h"
#include "platform/posix/ChildWindow.h"
#include "platform/posix/InstanceChannel.h"
#include "platform/posix/SpawnedProcess.h"
#include "platform/terminal/TerminalUi.h"

namespace tindra::posix {
namespace {

class HelperDirectly : public ProcessStarter {
public:
    bool isSystemProgram(const std::string&) override { return true; }
    std::variant<StartedChild, std::string> start(const ChildCommand& command) override {
        return spawner_.start({TINDRA_HELPER_PROGRAM, {TINDRA_HELPER_PROGRAM}, command.environment});
    }
    int waitForExit(int pid) override { return spawner_.waitForExit(pid); }

private:
    SpawnedProcess spawner_;
};

TEST(TerminalChildWindow, TheBoxIsAnsweredFromTheInputAndTheEndOfInputEndsTheChild) {
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    // The answer to the notice; then the input ends.
    ASSERT_EQ(::write(input[1], "\n", 1), 1);
    ::close(input[1]);
    std::FILE* output = std::tmpfile();
    ASSERT_NE(output, nullptr);
    InstanceChannel instances;
    fakes::VirtualSystem system;
    HelperDirectly starter;
    std::string ownTexts;
    int status;
    {
        terminal::TerminalUi ui(instances, input[0], output, false);
        status = runChildWindow(ui, system, starter, [&ownTexts](Ui&, const std::string& text) { ownTexts += text; });
    }
    ::close(input[0]);
    std::rewind(output);
    std::string transcript;
    char buffer[4096];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, output)) > 0;) transcript.append(buffer, count);
    std::fclose(output);

    EXPECT_EQ(status, 0);
    EXPECT_EQ(ownTexts, "");
    EXPECT_NE(transcript.find("You don't have administrator right to process."), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("(end of input) close"), std::string::npos) << transcript;
}

}  // namespace
}  // namespace tindra::posix
