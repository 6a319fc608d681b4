#include "platform/terminal/ErrorStreamCapture.h"

#include <fcntl.h>
#include <unistd.h>

namespace tindra::terminal {

ErrorStreamCapture::ErrorStreamCapture() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    savedErrors_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (savedErrors_ < 0 || ::dup2(ends[1], STDERR_FILENO) < 0) {
        for (const int fd : {ends[0], ends[1], savedErrors_}) {
            if (fd >= 0) ::close(fd);
        }
        savedErrors_ = -1;
        return;
    }
    ::close(ends[1]);
    readEnd_ = ends[0];
    // A writer finds the pipe full only when nobody has drawn for a long time; then its text is
    // dropped (the write end does not block) rather than the program stopping.
    constexpr int Room = 1 << 20;
    ::fcntl(readEnd_, F_SETPIPE_SZ, Room);
}

ErrorStreamCapture::~ErrorStreamCapture() {
    if (readEnd_ < 0) return;
    const std::string rest = take();
    ::dup2(savedErrors_, STDERR_FILENO);
    ::close(savedErrors_);
    ::close(readEnd_);
    std::size_t done = 0;
    while (done < rest.size()) {
        const ssize_t wrote = ::write(STDERR_FILENO, rest.data() + done, rest.size() - done);
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
    }
}

std::string ErrorStreamCapture::take() {
    std::string text;
    if (readEnd_ < 0) return text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(readEnd_, chunk, sizeof chunk);
        if (got <= 0) return text;
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

}  // namespace tindra::terminal
