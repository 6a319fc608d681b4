/*
 * Drives the program through a pseudo-terminal: the constructor starts it under forkpty, type and
 * resize act on the terminal, and collect appends what the terminal delivers to one buffer that
 * waitForOutput searches. finish reaps the program, killing it past its deadline, and then drains
 * the terminal for up to two seconds. The destructor calls finish when the program has not been
 * waited for yet.
 */
#include "PtyProgram.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "ProgramRun.h"

namespace tindra::e2e {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

PtyProgram::PtyProgram(const std::string& program, const std::filesystem::path& directory,
                       const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                       int columns, int rows) {
    // Built before the fork, so the child only calls chdir and execve on arrays that already
    // exist.
    const ExecArrays exec(program, directory, arguments, environment);

    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    // The child gets the pseudo-terminal as its standard streams. terminal_ keeps the parent's
    // side, from which all output is read.
    pid_ = ::forkpty(&terminal_, nullptr, nullptr, &size);
    if (pid_ == 0) {
        // Exit code 126 means the folder could not be entered, and 127 that execve failed.
        if (::chdir(directory.c_str()) != 0) ::_exit(126);
        ::execve(program.c_str(), exec.argv(), exec.envp());
        ::_exit(127);
    }
}

PtyProgram::~PtyProgram() {
    if (pid_ > 0) finish(10);
    if (terminal_ >= 0) ::close(terminal_);
}

void PtyProgram::type(const std::string& keys) {
    std::size_t done = 0;
    while (terminal_ >= 0 && done < keys.size()) {
        const ssize_t wrote = ::write(terminal_, keys.data() + done, keys.size() - done);
        if (wrote <= 0) return;
        done += static_cast<std::size_t>(wrote);
    }
}

void PtyProgram::resize(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(terminal_, TIOCSWINSZ, &size);
}

void PtyProgram::collect(int timeoutMs) {
    // After end of file or an error the terminal is closed and stays at -1, so later calls do
    // nothing.
    if (terminal_ < 0) return;
    pollfd watched{terminal_, POLLIN, 0};
    if (::poll(&watched, 1, timeoutMs) <= 0) return;
    char chunk[4096];
    const ssize_t got = ::read(terminal_, chunk, sizeof chunk);
    // Once the program and everything it started are gone, the terminal reports an error (EIO).
    if (got > 0) {
        output_.append(chunk, static_cast<std::size_t>(got));
    } else {
        ::close(terminal_);
        terminal_ = -1;
    }
}

bool PtyProgram::waitForOutput(const std::string& text, double seconds, int count) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (occurrences(output_, text) < count) {
        if (Clock::now() >= deadline || terminal_ < 0) return false;
        collect(50);
    }
    return true;
}

int PtyProgram::finish(double seconds) {
    if (pid_ <= 0) return -1;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    bool killed = false;
    for (;;) {
        // Reading while waiting keeps a program that writes a lot from stalling on a full terminal
        // buffer.
        collect(20);
        if (::waitpid(pid_, &status, WNOHANG) == pid_) break;
        if (Clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            killed = true;
            break;
        }
    }
    pid_ = -1;
    const auto drained = Clock::now() + std::chrono::seconds(2);
    while (terminal_ >= 0 && Clock::now() < drained) collect(100);
    return !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Counts matches that do not overlap: "aa" occurs twice in "aaaa", since the search resumes past
// each match.
int occurrences(const std::string& output, const std::string& text) {
    int count = 0;
    for (auto at = output.find(text); at != std::string::npos; at = output.find(text, at + text.size())) ++count;
    return count;
}

}  // namespace tindra::e2e
