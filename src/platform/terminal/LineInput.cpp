/*
 * Splits what one descriptor delivers into lines: fill appends one read to the buffer, takeLine
 * hands out whole lines from it, and discardTypeAhead empties both the buffer and the terminal's
 * queue.
 */
#include "platform/terminal/LineInput.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace tindra::terminal {

std::optional<std::string> LineInput::takeLine() {
    const auto end = buffer_.find('\n');
    if (end == std::string::npos) {
        if (!ended_ || buffer_.empty()) return std::nullopt;
        std::string rest = std::move(buffer_);
        buffer_.clear();
        return rest;
    }
    std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void LineInput::fill() {
    if (ended_) return;
    char chunk[4096];
    const ssize_t got = ::read(fd_, chunk, sizeof chunk);
    if (got > 0) {
        buffer_.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
        // Reached on a zero-byte read or any error other than EINTR; takeLine still hands out what
        // the buffer holds.
        ended_ = true;
    }
}

void LineInput::discardTypeAhead() {
    if (ended_) return;
    buffer_.clear();
    ::tcflush(fd_, TCIFLUSH);
}

}  // namespace tindra::terminal
