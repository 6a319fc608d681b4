#include "ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tindra::e2e {

namespace {

// What the tests create may be loaded by the program, which refuses files and folders others can
// write to: no group or other write, whatever umask the tests were started with (002 where every
// user has a group of their own).
[[maybe_unused]] const mode_t startingUmask = ::umask(022);

using Clock = std::chrono::steady_clock;

}  // namespace

std::vector<std::string> cleanEnvironment(const std::filesystem::path& directory,
                                          const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> variables;
    // The single instance is per runtime directory: runs in one test folder see each other, and
    // nothing else on the machine (another test, another checkout) sees them.
    variables["XDG_RUNTIME_DIR"] = directory.string();
    for (const char* name : {"PATH", "HOME", "LANG", "LC_ALL", "TMPDIR"}) {
        if (const char* value = std::getenv(name)) variables[name] = value;
    }
    // Never a real restart from a test: the system bus is one that does not exist.
    variables["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=/nonexistent/tindra-test-bus";
    for (const auto& [name, value] : extra) variables[name] = value;
    std::vector<std::string> list;
    for (const auto& [name, value] : variables) list.push_back(name + "=" + value);
    return list;
}

ExecArrays::ExecArrays(const std::string& program, const std::filesystem::path& directory,
                       const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment)
    : argv_{program}, envp_(cleanEnvironment(directory, environment)) {
    argv_.insert(argv_.end(), arguments.begin(), arguments.end());
    for (const auto& a : argv_) argvPointers_.push_back(const_cast<char*>(a.c_str()));
    argvPointers_.push_back(nullptr);
    for (const auto& e : envp_) envPointers_.push_back(const_cast<char*>(e.c_str()));
    envPointers_.push_back(nullptr);
}

RunningProgram::RunningProgram(const std::string& program, const std::filesystem::path& directory,
                               const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& environment) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    const ExecArrays exec(program, directory, arguments, environment);

    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        if (::chdir(directory.c_str()) != 0) ::_exit(126);
        ::execve(program.c_str(), exec.argv(), exec.envp());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    input_ = in[1];
    output_ = out[0];
    errors_ = err[0];
    // A program that ends without reading its input must not kill the test with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
}

RunningProgram::~RunningProgram() {
    if (pid_ > 0) finish(10);
    for (int fd : {input_, output_, errors_}) {
        if (fd >= 0) ::close(fd);
    }
}

void RunningProgram::write(const std::string& input) {
    if (input_ < 0) return;
    std::size_t done = 0;
    while (done < input.size()) {
        const ssize_t wrote = ::write(input_, input.data() + done, input.size() - done);
        if (wrote <= 0) return;
        done += static_cast<std::size_t>(wrote);
    }
}

void RunningProgram::closeInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

void RunningProgram::collect(int timeoutMs) {
    pollfd fds[2] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) <= 0) return;
    char chunk[4096];
    for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
        const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
        if (got > 0) {
            (i == 0 ? result_.output : result_.errors).append(chunk, static_cast<std::size_t>(got));
        } else {
            ::close(fds[i].fd);
            (i == 0 ? output_ : errors_) = -1;
        }
    }
}

bool RunningProgram::waitForOutput(const std::string& text, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (result_.output.find(text) == std::string::npos) {
        if (Clock::now() >= deadline || (output_ < 0 && errors_ < 0)) return false;
        collect(50);
    }
    return true;
}

RunResult RunningProgram::finish(double seconds) {
    closeInput();
    if (pid_ <= 0) return result_;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    for (;;) {
        collect(20);
        const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
        if (ended == pid_) break;
        if (Clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            result_.timedOut = true;
            break;
        }
    }
    pid_ = -1;
    while (output_ >= 0 || errors_ >= 0) collect(100);
    result_.exitStatus = !result_.timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result_;
}

RunResult runProgram(const std::string& program, const std::filesystem::path& directory,
                     const std::vector<std::string>& arguments, const std::string& input,
                     const std::map<std::string, std::string>& environment, double seconds) {
    RunningProgram running(program, directory, arguments, environment);
    running.write(input);
    return running.finish(seconds);
}

std::filesystem::path freshFolder(const std::string& name) {
    const auto folder = std::filesystem::temp_directory_path() / ("tindra-e2e-" + std::to_string(::getpid())) / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The program loads a layer file only from a folder no one else can write to, whatever the umask.
    std::filesystem::permissions(folder, std::filesystem::perms::group_write | std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    return folder;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

}  // namespace tindra::e2e
