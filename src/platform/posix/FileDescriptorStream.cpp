#include "platform/posix/FileDescriptorStream.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace tindra::posix {

namespace {

// SIGPIPE held back on this thread for one write, so a window or child that is gone ends the write
// with EPIPE instead of ending the process.
class PipeSignalHeld {
public:
    PipeSignalHeld() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &previous_);
        sigpending(&pendingBefore_);
    }
    ~PipeSignalHeld() {
        // A SIGPIPE this write raised is taken off before the mask is restored.
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) && !sigismember(&pendingBefore_, SIGPIPE)) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const timespec none{};
            sigtimedwait(&pipe, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

private:
    sigset_t previous_{};
    sigset_t pendingBefore_{};
};

}  // namespace

std::optional<std::size_t> FileDescriptorStream::read(char* buffer, std::size_t size) {
    while (true) {
        const ssize_t count = ::read(fd_, buffer, size);
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno != EINTR) return std::nullopt;
    }
}

bool FileDescriptorStream::write(std::string_view bytes) {
    const PipeSignalHeld held;
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd_, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

}  // namespace tindra::posix
