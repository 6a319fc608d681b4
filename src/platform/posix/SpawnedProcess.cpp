/*
 * Starts the privileged child with posix_spawn: two close-on-exec pipes are made, the child's ends
 * become its standard input and output, every higher descriptor is closed in the child, and its
 * signal mask and SIGPIPE handling are reset. Afterwards the parent drops the ends it gave away
 * and keeps the write end of one pipe and the read end of the other. waitForExit reaps the child
 * by pid and turns its wait status into one number.
 */
#include "platform/posix/SpawnedProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tindra::posix {

namespace {

struct Pipe {
    int read = -1;
    int write = -1;
};

// Both ends close on exec: only the two the child gets as 0 and 1 are duplicated into it.
bool openPipe(Pipe& pipe) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    pipe = {ends[0], ends[1]};
    return true;
}

// Sets the descriptor to -1 after closing, so a second call on the same end does nothing.
void closeEnd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The pointers borrow each string's buffer, so the strings must outlive the spawn call; the
// trailing nullptr ends the list as exec expects.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
    std::vector<char*> list;
    for (const std::string& text : strings) list.push_back(const_cast<char*>(text.c_str()));
    list.push_back(nullptr);
    return list;
}

}  // namespace

bool SpawnedProcess::isSystemProgram(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    return S_ISREG(status.st_mode) && status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
           (status.st_mode & S_IXUSR) != 0;
}

std::variant<StartedChild, std::string> SpawnedProcess::start(const ChildCommand& command) {
    Pipe input, output;
    if (!openPipe(input)) return std::string(std::strerror(errno));
    if (!openPipe(output)) {
        const int error = errno;
        closeEnd(input.read);
        closeEnd(input.write);
        return std::string(std::strerror(error));
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_adddup2(&actions, input.read, STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, output.write, STDOUT_FILENO);
    // Whatever else the window holds open (its display connection above all) stays with it, even
    // a descriptor a library opened without close-on-exec.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // The window may ignore SIGPIPE or block signals; the child starts with the defaults.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    auto arguments = pointers(command.arguments);
    auto environment = pointers(command.environment);
    pid_t pid = -1;
    const int error =
        ::posix_spawn(&pid, command.program.c_str(), &actions, &attributes, arguments.data(), environment.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    // Closed whether or not the spawn worked: while the parent still held output.write, reading
    // fromChild would never reach end of file after the child exits.
    closeEnd(input.read);
    closeEnd(output.write);
    if (error != 0) {
        closeEnd(input.write);
        closeEnd(output.read);
        return std::string(std::strerror(error));
    }
    return StartedChild{pid, input.write, output.read};
}

int SpawnedProcess::waitForExit(int pid) {
    int status = 0;
    // A wait interrupted by a signal is retried; any other failure counts as ChildFailedStatus.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return ChildFailedStatus;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Example: a child ended by SIGKILL (9) gives 137, as a shell reports it.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return ChildFailedStatus;
}

}  // namespace tindra::posix
