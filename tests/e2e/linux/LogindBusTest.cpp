// The hold on sleep and shutdown, the restart request and the power state against a real D-Bus: a private bus of
// its own with the logind mock of python3-dbusmock on it, standing in for the system bus. The mock
// logs every call it gets and keeps the inhibitor locks it handed out until their descriptor is
// closed. Nothing here restarts anything: the mock's Reboot only writes its log line.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <dbus/dbus.h>

#include "ProgramRun.h"
#include "platform/posix/LogindInhibitor.h"
#include "platform/posix/LogindRestart.h"
#include "platform/posix/UpowerState.h"

extern char** environ;

namespace tindra::e2e {
namespace {

const std::string Program = TINDRA_PROGRAM;
const std::filesystem::path EmulatedLayer = TINDRA_EMULATED_LAYER;
constexpr double WaitSeconds = 20;

// A child process, ended (TERM, then KILL) and reaped when it goes out of scope.
class Child {
public:
    Child(std::vector<std::string> command, int outputTo) {
        std::vector<char*> argv;
        for (auto& argument : command) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (outputTo >= 0) posix_spawn_file_actions_adddup2(&actions, outputTo, STDOUT_FILENO);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int waited = 0; waited < 100; ++waited) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// Polls `condition` every 20 ms for at most `seconds`.
template <class Condition>
bool eventually(Condition condition, double seconds = WaitSeconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// libdbus reads the system bus address once and keeps it until dbus_shutdown(); every test
// has a bus of its own.
void useSystemBus(const std::string& address) {
    dbus_shutdown();
    if (address.empty()) {
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    } else {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    }
}

std::string commandOutput(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
        ::pclose(pipe);
    }
    return output;
}

// Starts a private bus, this test's own, and answers its address (empty when it did not start).
// The bus prints the address on a pipe.
std::string startPrivateBus(std::unique_ptr<Child>& bus) {
    int address[2];
    if (::pipe(address) != 0) return {};
    bus = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}, address[1]);
    ::close(address[1]);
    std::string text;
    char c;
    while (bus->started() && ::read(address[0], &c, 1) == 1 && c != '\n') text += c;
    ::close(address[0]);
    return text;
}

class LogindBus : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = freshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        address_ = startPrivateBus(bus_);
        ASSERT_FALSE(address_.empty()) << "the private bus did not start";
        useSystemBus(address_);

        mockLog_ = folder_ / "logind-calls.log";
        mock_ = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "--template",
                                                                 "logind", "--system", "-l", mockLog_.string()},
                                        -1);
        ASSERT_TRUE(mock_->started());
        ASSERT_TRUE(eventually([&] { return listInhibitors().find("method return") != std::string::npos; }))
            << "the logind mock did not come up: " << listInhibitors();
    }
    void TearDown() override {
        mock_.reset();
        bus_.reset();
        useSystemBus("");
    }

    static std::string listInhibitors() {
        return commandOutput("dbus-send --system --print-reply --reply-timeout=2000 --dest=org.freedesktop.login1 "
                             "/org/freedesktop/login1 org.freedesktop.login1.Manager.ListInhibitors");
    }
    static bool inhibitorHeld() { return listInhibitors().find("\"Tindra\"") != std::string::npos; }
    std::string mockCalls() const { return readFile(mockLog_); }

    std::filesystem::path folder_;
    std::filesystem::path mockLog_;
    std::string address_;
    std::unique_ptr<Child> bus_;
    std::unique_ptr<Child> mock_;
};

TEST_F(LogindBus, InhibitorHeldAsItsDescriptorAndGoneWhenClosed) {
    posix::LogindInhibitor inhibitor;
    ASSERT_TRUE(inhibitor.take("Replacing the firmware of NORLO DVD-RW VKM-310 KV22"));
    EXPECT_TRUE(inhibitor.held());
    EXPECT_NE(mockCalls().find("Inhibit \"sleep:shutdown:idle:handle-power-key:handle-suspend-key:handle-hibernate-key:"
                               "handle-lid-switch\" \"Tindra\" \"Replacing the firmware of NORLO DVD-RW VKM-310 KV22\" "
                               "\"block\""),
              std::string::npos)
        << mockCalls();
    const std::string held = listInhibitors();
    EXPECT_NE(held.find("\"Tindra\""), std::string::npos) << held;
    EXPECT_NE(held.find("\"block\""), std::string::npos) << held;

    inhibitor.release();
    EXPECT_FALSE(inhibitor.held());
    EXPECT_TRUE(eventually([] { return !inhibitorHeld(); })) << listInhibitors();
}

TEST_F(LogindBus, RestartRequestIsANonInteractiveReboot) {
    EXPECT_TRUE(posix::requestLogindReboot());
    EXPECT_NE(mockCalls().find("Reboot False"), std::string::npos) << mockCalls();
    EXPECT_FALSE(std::filesystem::exists(folder_ / "libwnaspi32.so")) << "a Yes removes the layer that was loaded";
}

TEST_F(LogindBus, NoBusMeansNoHoldAndNoRestartWithoutWaiting) {
    useSystemBus("unix:path=" + (folder_ / "no-bus").string());
    const auto start = std::chrono::steady_clock::now();
    posix::LogindInhibitor inhibitor;
    EXPECT_FALSE(inhibitor.take("nothing"));
    EXPECT_FALSE(inhibitor.held());
    EXPECT_FALSE(posix::requestLogindReboot());
    // Far below the bus library's 25 s reply time-out, with room for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    useSystemBus(address_);
    EXPECT_EQ(mockCalls().find(" Inhibit "), std::string::npos) << mockCalls();
}

// The whole program through its terminal: held from the Update click (already during the question
// that comes before the upload), given back before the restart question, and a Yes to that
// question asks logind for a non-interactive reboot.
TEST_F(LogindBus, ProgramHoldsTheMachineDuringTheRunAndAsksForTheRestart) {
    std::filesystem::copy_file(EmulatedLayer, folder_ / "libwnaspi32.so");
    std::ofstream(folder_ / "tindra-sim.ini") << "[layer]\ntime_scale = 100\ntrace = trace.jsonl\n"
                                                 "[drive 0:1]\nproduct = DVD-RW VKM-310\nrevision = KV23\n"
                                                 "new_revision = KV23\nkey = 12 34 56\n";
    const auto trace = [&] { return readFile(folder_ / "trace.jsonl"); };
    RunningProgram program(Program, folder_, {},
                           {{"LC_ALL", "C"},
                            {"DBUS_SYSTEM_BUS_ADDRESS", address_},
                            {"TINDRA_LOG", (folder_ / "record.jsonl").string()}});
    ASSERT_TRUE(program.waitForOutput("[ Yes ]  [ No ]", WaitSeconds));  // the administrator question
    EXPECT_FALSE(inhibitorHeld());
    program.write("y\nu\n");
    ASSERT_TRUE(program.waitForOutput("The FW is the same as previous one.", WaitSeconds));
    EXPECT_TRUE(inhibitorHeld()) << listInhibitors();
    EXPECT_EQ(trace().find("\"cdb\":\"F3 0F 82"), std::string::npos) << "a block went out before the question";

    program.write("y\n");
    ASSERT_TRUE(program.waitForOutput("Update Successful.\nPlease re-boot", 60));
    EXPECT_NE(trace().find("\"cdb\":\"F3 0F 80"), std::string::npos) << "no commit before the restart question";
    EXPECT_TRUE(eventually([] { return !inhibitorHeld(); })) << listInhibitors();
    EXPECT_EQ(mockCalls().find("Reboot"), std::string::npos);

    program.write("y\n");
    const RunResult result = program.finish(WaitSeconds);
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_NE(mockCalls().find("Reboot False"), std::string::npos) << mockCalls();
    EXPECT_FALSE(std::filesystem::exists(folder_ / "libwnaspi32.so")) << "a Yes removes the layer that was loaded";
    // The record of the real program went to its file, one request line per command of the trace.
    const std::string record = readFile(folder_ / "record.jsonl");
    std::size_t requests = 0, commands = 0;
    for (auto at = record.find("\"event\":\"request\""); at != std::string::npos; at = record.find("\"event\":\"request\"", at + 1)) ++requests;
    const std::string traced = trace();
    for (auto at = traced.find("\"request\":\"exec\""); at != std::string::npos; at = traced.find("\"request\":\"exec\"", at + 1)) ++commands;
    EXPECT_GT(commands, 50u);
    EXPECT_EQ(requests, commands);
    EXPECT_NE(record.find("\"event\":\"end\",\"exit_status\":0}"), std::string::npos) << record;
}

// The unattended run with its input closed from the start: it reads nothing, shows nothing on
// stdout but the JSON document, updates the drive and asks logind for a restart only when
// --restart says so.
TEST_F(LogindBus, UnattendedRunRestartsOnlyWithTheRestartOption) {
    std::filesystem::copy_file(EmulatedLayer, folder_ / "libwnaspi32.so");
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "--restart" : "no --restart");
        std::ofstream(folder_ / "tindra-sim.ini") << "[layer]\ntime_scale = 100\n"
                                                     "[drive 0:1]\nproduct = DVD-RW VKM-310\nrevision = KV22\n"
                                                     "new_revision = KV23\nkey = 12 34 56\n";
        std::vector<std::string> arguments{"--yes", "--json"};
        if (restart) arguments.push_back("--restart");
        const RunResult result =
            runProgram(Program, folder_, arguments, "", {{"LC_ALL", "C"}, {"DBUS_SYSTEM_BUS_ADDRESS", address_}}, 120);
        EXPECT_EQ(result.exitStatus, 0) << result.errors;
        EXPECT_EQ(result.output.rfind("{\"schema\":\"tindra-result/1\"", 0), 0u) << result.output;
        EXPECT_EQ(result.output.find('\n'), result.output.size() - 1) << "one document and nothing else";
        EXPECT_NE(result.output.find("\"outcome\":\"updated\""), std::string::npos) << result.output;
        EXPECT_EQ(mockCalls().find("Reboot") != std::string::npos, restart) << mockCalls();
    }
}

// The power state from python3-dbusmock's UPower on a private bus: OnBattery from the start
// parameters, the display device's properties set as the test needs them.
class UpowerBus : public ::testing::Test {
protected:
    void SetUp() override {
        address_ = startPrivateBus(bus_);
        ASSERT_FALSE(address_.empty()) << "the private bus did not start";
        useSystemBus(address_);
    }
    void TearDown() override {
        mock_.reset();
        bus_.reset();
        useSystemBus("");
    }
    void startMock(bool onBattery) {
        mock_ = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "--template",
                                                                 "upower", "--system", "-p",
                                                                 onBattery ? "{\"OnBattery\": true}" : "{}"},
                                        -1);
        ASSERT_TRUE(mock_->started());
        ASSERT_TRUE(eventually([] { return displayDevice("Get", "string:Percentage").find("double") != std::string::npos; }))
            << "the UPower mock did not come up";
    }
    static std::string displayDevice(const std::string& method, const std::string& arguments) {
        return commandOutput("dbus-send --system --print-reply --reply-timeout=2000 --dest=org.freedesktop.UPower "
                             "/org/freedesktop/UPower/devices/DisplayDevice org.freedesktop.DBus.Properties." +
                             method + " string:org.freedesktop.UPower.Device " + arguments);
    }
    static void setBattery(double percent, bool present) {
        displayDevice("Set", "string:Type variant:uint32:2");
        displayDevice("Set", std::string("string:IsPresent variant:boolean:") + (present ? "true" : "false"));
        displayDevice("Set", "string:Percentage variant:double:" + std::to_string(percent));
    }

    std::string address_;
    std::unique_ptr<Child> bus_;
    std::unique_ptr<Child> mock_;
};

TEST_F(UpowerBus, OnBatteryWithTheDisplayDevicesCharge) {
    startMock(true);
    setBattery(12.5, true);
    const PowerState state = posix::readUpowerState();
    EXPECT_EQ(state.source, PowerSource::Battery);
    ASSERT_TRUE(state.batteryPercent);
    EXPECT_DOUBLE_EQ(*state.batteryPercent, 12.5);
}

TEST_F(UpowerBus, OnBatteryWithoutABatteryToReadHasNoCharge) {
    startMock(true);
    setBattery(80, false);
    const PowerState state = posix::readUpowerState();
    EXPECT_EQ(state.source, PowerSource::Battery);
    EXPECT_FALSE(state.batteryPercent);
}

TEST_F(UpowerBus, MainsPower) {
    startMock(false);
    setBattery(5, true);
    const PowerState state = posix::readUpowerState();
    EXPECT_EQ(state.source, PowerSource::Mains);
    EXPECT_FALSE(state.batteryPercent);
}

TEST_F(UpowerBus, NoUpowerIsUnknownWithoutWaiting) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(posix::readUpowerState().source, PowerSource::Unknown) << "a bus without UPower";
    useSystemBus("unix:path=/nonexistent/tindra-no-bus");
    EXPECT_EQ(posix::readUpowerState().source, PowerSource::Unknown) << "no bus at all";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace tindra::e2e
