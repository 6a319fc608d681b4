#include "platform/posix/LogindRestart.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace tindra::posix {

namespace {

// dbus-send gives up after this long; our own wait is a little longer and then ends it.
constexpr int ReplyTimeoutMs = 10000;
constexpr int ChildWaitMs = ReplyTimeoutMs + 2000;
constexpr int PollSliceMs = 50;

void pause(int milliseconds) {
    timespec delay{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    ::nanosleep(&delay, nullptr);
}

}  // namespace

std::vector<std::string> logindRebootCommand() {
    return {"dbus-send",
            "--system",
            "--print-reply",
            "--reply-timeout=" + std::to_string(ReplyTimeoutMs),
            "--dest=org.freedesktop.login1",
            "/org/freedesktop/login1",
            "org.freedesktop.login1.Manager.Reboot",
            "boolean:false"};
}

bool requestLogindReboot() {
    std::vector<std::string> command = logindRebootCommand();
    std::vector<char*> argv;
    for (std::string& argument : command) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // dbus-send's own reply and complaints are no message of this program.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;

    for (int waited = 0; waited < ChildWaitMs; waited += PollSliceMs) {
        int status = 0;
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (ended < 0) return false;
        pause(PollSliceMs);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return false;
}

}  // namespace tindra::posix
