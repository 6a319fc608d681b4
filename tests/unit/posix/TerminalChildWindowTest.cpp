// The terminal front-end as the window of the built child: the child's box is drawn and answered
// from the input, the loop takes the child's messages as they come, and the end of the input is
// the window's close, which the child takes as exit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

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

std::string contentsOf(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, count);
    return text;
}

// The terminal window of the child that `starter` starts, with `typed` on its input (which then
// ends): the exit status, what the terminal showed and the texts the window showed of its own.
struct WindowRun {
    int status = -1;
    std::string transcript;
    std::string ownTexts;
};

WindowRun runTerminalWindow(ProcessStarter& starter, const std::string& typed) {
    WindowRun run;
    int input[2];
    if (::pipe(input) != 0) return run;
    const bool written = ::write(input[1], typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
    ::close(input[1]);
    std::FILE* output = std::tmpfile();
    if (written && output != nullptr) {
        InstanceChannel instances;
        fakes::VirtualSystem system;
        terminal::TerminalUi ui(instances, input[0], output, false);
        run.status = runChildWindow(ui, system, starter, [&run](Ui&, const std::string& text) { run.ownTexts += text; });
    }
    ::close(input[0]);
    if (output != nullptr) {
        run.transcript = contentsOf(output);
        std::fclose(output);
    }
    return run;
}

TEST(TerminalChildWindow, TheBoxIsAnsweredFromTheInputAndTheEndOfInputEndsTheChild) {
    HelperDirectly starter;
    // The answer to the notice; then the input ends.
    const WindowRun run = runTerminalWindow(starter, "\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.ownTexts, "");
    EXPECT_NE(run.transcript.find("You don't have administrator right to process."), std::string::npos) << run.transcript;
    EXPECT_NE(run.transcript.find("(end of input) close"), std::string::npos) << run.transcript;
}

// A child that offers Update, takes it, and then asks the restart question; what it reads goes to
// `log`.
class ScriptedChild : public ProcessStarter {
public:
    explicit ScriptedChild(std::string log) : log_(std::move(log)) {}
    bool isSystemProgram(const std::string&) override { return true; }
    std::variant<StartedChild, std::string> start(const ChildCommand& command) override {
        const std::string script =
            "printf 'drive-list shown\\ndrive =0:1%%20DVD-RW\\nselected 0\\nbuttons on on\\nready\\n'\n"
            "read request; echo \"$request\" >>'" + log_ + "'\n"
            "printf 'buttons off off\\nstatus =Upload...\\n'\n"
            "printf 'message restart information yes-no =Tindra%%20 =Update%%20Successful.\\n'\n"
            "read answer; echo \"$answer\" >>'" + log_ + "'\n"
            "printf 'end 0\\n'\n";
        return spawner_.start({"/bin/sh", {"/bin/sh", "-c", script}, command.environment});
    }
    int waitForExit(int pid) override { return spawner_.waitForExit(pid); }

private:
    std::string log_;
    SpawnedProcess spawner_;
};

// Lines typed ahead wait while the child works, as they wait in one process while the update runs:
// the "y" meant for the restart question answers it instead of becoming an unknown command.
TEST(TerminalChildWindow, AnAnswerTypedAheadWaitsForItsQuestion) {
    char log[] = "/tmp/tindra-typed-ahead-XXXXXX";
    const int logFd = ::mkstemp(log);
    ASSERT_GE(logFd, 0);
    ScriptedChild starter(log);
    const WindowRun run = runTerminalWindow(starter, "u\ny\n");
    std::FILE* file = ::fdopen(logFd, "r");
    ASSERT_NE(file, nullptr);
    const std::string received = contentsOf(file);
    std::fclose(file);
    ::unlink(log);
    EXPECT_EQ(run.status, 0);
    // Taken as a command, the "y" would leave the box to the end of the input, which answers No.
    EXPECT_EQ(received, "update\nanswer restart yes\n");
}

}  // namespace
}  // namespace tindra::posix
