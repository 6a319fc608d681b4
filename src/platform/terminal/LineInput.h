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

private:
    int fd_;
    std::string buffer_;
    bool ended_ = false;
};

}  // namespace tindra::terminal
