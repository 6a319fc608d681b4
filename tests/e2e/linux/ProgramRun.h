// Runs the real Linux program as a user would from a shell: in a folder of its own, with its
// input from a pipe and its output captured, bounded in time.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tindra::e2e {

struct RunResult {
    int exitStatus = -1;  // -1: killed or did not end in time
    bool timedOut = false;
    std::string output;   // standard output
    std::string errors;   // standard error
};

class RunningProgram {
public:
    // Starts `program` in `directory` with `arguments` (index 0 is added) and the environment
    // variables in `environment` on top of a clean one (no display: the terminal front-end).
    RunningProgram(const std::string& program, const std::filesystem::path& directory,
                   const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment);
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    ~RunningProgram();

    void write(const std::string& input);
    void closeInput();
    // Waits until the output holds `text` (true) or `seconds` pass (false).
    bool waitForOutput(const std::string& text, double seconds);
    // Closes the input and waits at most `seconds` for the end; kills the program after that.
    RunResult finish(double seconds);
    // Ends the program at once with SIGKILL, as a crash or a power cut would.
    RunResult kill();

private:
    void collect(int timeoutMs);

    int pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    RunResult result_;
};

// The environment a run gets: a clean one (no display: the terminal front-end), its own runtime
// folder `directory`, which also keeps its update record, never the real system bus, and `extra`
// on top.
std::vector<std::string> cleanEnvironment(const std::filesystem::path& directory,
                                          const std::map<std::string, std::string>& extra);

// The argument and environment arrays that execve takes, for `program` with `arguments` (index 0
// is added) and cleanEnvironment(directory, environment). Built in place: the pointers point into
// the strings it holds.
class ExecArrays {
public:
    ExecArrays(const std::string& program, const std::filesystem::path& directory,
               const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment);
    ExecArrays(const ExecArrays&) = delete;
    ExecArrays& operator=(const ExecArrays&) = delete;

    char* const* argv() const { return argvPointers_.data(); }
    char* const* envp() const { return envPointers_.data(); }

private:
    std::vector<std::string> argv_;
    std::vector<std::string> envp_;
    std::vector<char*> argvPointers_;
    std::vector<char*> envPointers_;
};

// Starts, feeds `input`, closes the input and waits for the end.
RunResult runProgram(const std::string& program, const std::filesystem::path& directory,
                     const std::vector<std::string>& arguments, const std::string& input,
                     const std::map<std::string, std::string>& environment = {}, double seconds = 60);

// Waits until the file at `path` holds `text` (true) or `seconds` pass (false).
bool waitForFileText(const std::filesystem::path& path, const std::string& text, double seconds);

// A fresh, empty folder under the test's temporary directory.
std::filesystem::path freshFolder(const std::string& name);

std::string readFile(const std::filesystem::path& path);

}  // namespace tindra::e2e
