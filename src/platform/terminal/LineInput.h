// Line-by-line input from a file descriptor, with its own buffer so the caller can poll the
// descriptor and still never lose a line that has already been read.
#pragma once

#include <optional>
#include <string>

namespace tindra::terminal {

class LineInput {
public:
    explicit LineInput(int fd) : fd_(fd) {}

    int fd() const { return fd_; }
    // The next complete line without its line end; at the end of input the unterminated rest.
    std::optional<std::string> takeLine();
    // True when no more lines will come.
    bool ended() const { return ended_ && buffer_.empty(); }
    // One read from the descriptor (call it when it is readable). An interrupted read reads nothing.
    void fill();
    // Forgets what was read and not yet taken, and what the terminal holds that nobody read yet:
    // keys typed before a question must not answer it. Only for a terminal; a script's lines stay.
    void discardTypeAhead();

private:
    int fd_;
    std::string buffer_;
    bool ended_ = false;
};

}  // namespace tindra::terminal
