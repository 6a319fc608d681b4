// The window's side of the privileged child: when it is started, how (pkexec from the system's own
// folders, the installed child, a clean environment), and what the window makes of each way it
// can end. A fake starter stands for the system; one test runs the real spawn with system tools.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include "platform/posix/FileDescriptorStream.h"
#include "platform/posix/PrivilegedChild.h"
#include "platform/posix/SpawnedProcess.h"

namespace tindra::posix {
namespace {

class FakeStarter : public ProcessStarter {
public:
    std::set<std::string> systemPrograms;
    std::optional<std::string> startFailure;
    std::vector<ChildCommand> started;

    bool isSystemProgram(const std::string& path) override { return systemPrograms.count(path) != 0; }
    std::variant<StartedChild, std::string> start(const ChildCommand& command) override {
        started.push_back(command);
        if (startFailure) return *startFailure;
        return StartedChild{4242, 7, 8};
    }
    int waitForExit(int) override { return 0; }
};

TEST(PrivilegedChild, OnlyAUserRunningTheRealDrivesGetsAChild) {
    const struct {
        StartSituation situation;
        bool child;
    } rows[] = {
        {{false, false, false}, true},   // a user, the SG layer: the drive work needs root
        {{true, false, false}, false},   // sudo tindra, or root in CI: one process as today
        {{false, true, false}, false},   // the emulated drives in the current folder: no rights needed
        {{true, true, false}, false},
        {{false, false, true}, false},   // --help, --version, --history
    };
    for (const auto& row : rows) {
        EXPECT_EQ(needsPrivilegedChild(row.situation), row.child)
            << row.situation.runsAsRoot << row.situation.layerInCurrentFolder << row.situation.printsOnly;
    }
}

TEST(PrivilegedChild, TheChildRunsThroughTheSystemsPkexecWithNothingOfTheUsers) {
    // The command is fixed whatever the window's environment holds: its PATH, a preload and its
    // display reach nothing.
    for (const char* pkexec : PkexecPaths) {
        FakeStarter starter;
        starter.systemPrograms = {pkexec, HelperPath};
        const auto result = startPrivilegedChild(starter);
        ASSERT_TRUE(std::holds_alternative<StartedChild>(result));
        EXPECT_EQ(std::get<StartedChild>(result), (StartedChild{4242, 7, 8}));
        ASSERT_EQ(starter.started.size(), 1u);
        const ChildCommand& command = starter.started.front();
        EXPECT_EQ(command.program, pkexec);
        EXPECT_EQ(command.arguments, (std::vector<std::string>{pkexec, "/usr/libexec/tindra/tindra-helper"}));
        EXPECT_EQ(command.environment,
                  (std::vector<std::string>{"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"}));
    }
}

TEST(PrivilegedChild, WithoutPkexecOrTheChildNothingStartsAndTheUserIsToldWhatToDo) {
    {
        FakeStarter starter;
        starter.systemPrograms = {HelperPath, "/usr/local/bin/pkexec"};
        const auto result = startPrivilegedChild(starter);
        ASSERT_TRUE(std::holds_alternative<LaunchRefusal>(result));
        EXPECT_NE(std::get<LaunchRefusal>(result).message.find("sudo tindra"), std::string::npos);
        EXPECT_EQ(std::get<LaunchRefusal>(result).status, 1);
        EXPECT_TRUE(starter.started.empty());
    }
    {
        FakeStarter starter;
        starter.systemPrograms = {"/usr/bin/pkexec"};
        const auto result = startPrivilegedChild(starter);
        ASSERT_TRUE(std::holds_alternative<LaunchRefusal>(result));
        EXPECT_EQ(std::get<LaunchRefusal>(result).message,
                  "The program's drive helper /usr/libexec/tindra/tindra-helper is not installed; reinstall the "
                  "package, or start the program with sudo tindra.");
        EXPECT_TRUE(starter.started.empty());
    }
    {
        FakeStarter starter;
        starter.systemPrograms = {"/usr/bin/pkexec", HelperPath};
        starter.startFailure = "Permission denied";
        const auto result = startPrivilegedChild(starter);
        ASSERT_TRUE(std::holds_alternative<LaunchRefusal>(result));
        EXPECT_EQ(std::get<LaunchRefusal>(result),
                  (LaunchRefusal{"The program's drive helper could not be started: Permission denied.", 1}));
    }
}

TEST(PrivilegedChild, TheWindowEndsWithTheChildsStatusOrSaysWhyItNeverRan) {
    const std::string notGranted = "Administrator rights were not granted; nothing was done.";
    const struct {
        std::optional<int> sentEnd;
        int exitStatus;
        ChildEnd end;
    } rows[] = {
        {0, 0, {0, std::nullopt}},
        {3, 3, {3, std::nullopt}},
        // The child's own 126 or 127, told in its end message, is not pkexec's refusal.
        {127, 127, {127, std::nullopt}},
        {126, 126, {126, std::nullopt}},
        // Dismissed at the prompt; not authorised, or no agent to ask.
        {std::nullopt, 126, {1, notGranted}},
        {std::nullopt, 127, {1, notGranted}},
        // The child broke off without its end: never success.
        {std::nullopt, 0, {1, "The program's drive helper ended unexpectedly (status 0)."}},
        {std::nullopt, 137, {137, "The program's drive helper ended unexpectedly (status 137)."}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(childEnded(row.sentEnd, row.exitStatus), row.end) << row.sentEnd.value_or(-1) << " " << row.exitStatus;
    }
}

TEST(SpawnedProcess, TheChildGetsThePipesTheEnvironmentGivenAndNoOtherDescriptor) {
    SpawnedProcess spawner;
    ASSERT_TRUE(spawner.isSystemProgram("/bin/sh"));
    EXPECT_FALSE(spawner.isSystemProgram("/tmp"));
    EXPECT_FALSE(spawner.isSystemProgram("/nonexistent/pkexec"));
    // A descriptor the window opened without close-on-exec stays with the window.
    const int stray = ::dup(STDERR_FILENO);
    ASSERT_GE(stray, 3);
    const auto started = spawner.start(
        {"/bin/sh",
         {"sh", "-c", "read line; echo \"got $line\"; env; ls /proc/self/fd | sort -n | tr '\\n' ' '; exit 5"},
         {"ONLY=this"}});
    ::close(stray);
    ASSERT_TRUE(std::holds_alternative<StartedChild>(started));
    StartedChild child = std::get<StartedChild>(started);
    ASSERT_EQ(::write(child.toChild, "scan\n", 5), 5);
    ::close(child.toChild);
    std::string output;
    char buffer[256];
    for (ssize_t count; (count = ::read(child.fromChild, buffer, sizeof buffer)) > 0;) output.append(buffer, count);
    ::close(child.fromChild);
    EXPECT_EQ(spawner.waitForExit(child.pid), 5);
    // sh adds PWD (and may add SHLVL) of its own; nothing else of the test's environment arrives.
    EXPECT_NE(output.find("got scan\n"), std::string::npos) << output;
    EXPECT_NE(output.find("ONLY=this\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("PATH="), std::string::npos) << output;
    // 0, 1, 2 and the one ls opens for /proc/self/fd.
    EXPECT_NE(output.find("0 1 2 3 "), std::string::npos) << output;
    EXPECT_EQ(output.find("0 1 2 3 4"), std::string::npos) << output;

    const auto missing = spawner.start({"/nonexistent/tindra-helper", {"tindra-helper"}, {}});
    ASSERT_TRUE(std::holds_alternative<std::string>(missing));
    EXPECT_EQ(std::get<std::string>(missing), "No such file or directory");
}


std::string policyText() {
    std::FILE* file = std::fopen(TINDRA_POLICY_FILE, "r");
    if (!file) return {};
    std::string text;
    char buffer[4096];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, count);
    std::fclose(file);
    return text;
}

// The polkit action the package installs lets pkexec run exactly the child the window starts, asks
// an active local user once for a while, and never lets the child reach the display.
TEST(PrivilegedChild, ThePackagesPolkitActionNamesTheChildTheWindowStarts) {
    const std::string policy = policyText();
    ASSERT_FALSE(policy.empty()) << TINDRA_POLICY_FILE;
    EXPECT_NE(policy.find(std::string("<annotate key=\"org.freedesktop.policykit.exec.path\">") + HelperPath +
                          "</annotate>"),
              std::string::npos);
    EXPECT_NE(policy.find("<allow_active>auth_admin_keep</allow_active>"), std::string::npos);
    EXPECT_EQ(policy.find("allow_gui"), std::string::npos);
    EXPECT_EQ(policy.find("<allow_any>yes"), std::string::npos);
}


// The window's channel over the real pipes of a spawned child: a stand-in child that speaks two
// lines of the protocol, then ends; the window sees its messages, its end and its exit status, and
// a write to a child that is gone fails instead of ending the window.
TEST(SpawnedProcess, TheWindowsChannelTalksToAChildOverItsPipes) {
    SpawnedProcess spawner;
    const auto started = spawner.start(
        {"/bin/sh",
         {"sh", "-c", "printf 'ready\\n'; read line; if [ \"$line\" = scan ]; then printf 'end 4\\n'; fi; exit 4"},
         {}});
    ASSERT_TRUE(std::holds_alternative<StartedChild>(started));
    const StartedChild child = std::get<StartedChild>(started);
    FileDescriptorStream fromChild(child.fromChild), toChild(child.toChild);
    remote::WindowChannel window(fromChild, toChild);
    using Received = std::variant<remote::ChildMessage, remote::ProtocolBreach, remote::StreamClosed>;
    EXPECT_EQ(window.nextMessage(), Received(remote::ChildMessage(remote::Ready{})));
    EXPECT_TRUE(window.send(remote::ScanRequest{}));
    EXPECT_EQ(window.nextMessage(), Received(remote::ChildMessage(remote::End{4})));
    EXPECT_EQ(window.nextMessage(), Received(remote::StreamClosed{}));
    EXPECT_EQ(spawner.waitForExit(child.pid), 4);
    EXPECT_FALSE(window.send(remote::ExitRequest{}));
    ::close(child.toChild);
    ::close(child.fromChild);
}

}  // namespace
}  // namespace tindra::posix
