// Runs the real Linux program on a pseudo-terminal of a chosen size, as a user at a terminal
// would: input typed at the terminal, everything the program draws captured as the terminal
// receives it, bounded in time.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tindra::e2e {

class PtyProgram {
public:
    PtyProgram(const std::string& program, const std::filesystem::path& directory,
               const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
               int columns, int rows = 60);
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;
    ~PtyProgram();

    // Typed at the terminal (the terminal echoes it; Ctrl-C is "\x03").
    void type(const std::string& keys);
    // The terminal takes a new size: the program gets SIGWINCH.
    void resize(int columns, int rows = 60);
    // Waits until `text` has appeared `count` times in the output (true) or `seconds` pass (false).
    bool waitForOutput(const std::string& text, double seconds, int count = 1);
    // Waits at most `seconds` for the end and gives the exit status; -1 when it was killed.
    int finish(double seconds);
    const std::string& output() const { return output_; }
    std::size_t outputSize() const { return output_.size(); }

private:
    void collect(int timeoutMs);

    int pid_ = -1;
    int terminal_ = -1;
    std::string output_;
};

// How often `text` occurs in `output`.
int occurrences(const std::string& output, const std::string& text);

}  // namespace tindra::e2e
