// Single instance on Linux: the first copy listens on an abstract local socket named after the
// application title, the user id and the user's runtime directory; a later start connects, asks it to come forward and leaves.
// Abstract sockets vanish with their process, so a crashed copy leaves nothing behind.
#pragma once

#include <string>

namespace tindra::posix {

class InstanceChannel {
public:
    InstanceChannel() = default;
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;
    ~InstanceChannel();

    // True when a copy named `title` already runs for this user: it has been asked to restore and
    // raise its window. Otherwise this copy starts listening under that name and the answer is false.
    bool signalRunningOrListen(const std::string& title);

    // The listening socket (-1 before signalRunningOrListen, or when listening failed); front-ends
    // watch it for readability.
    int listeningSocket() const { return listener_; }
    // Accepts every pending request without blocking; true when at least one asked to come forward.
    bool takeRaiseRequests();

private:
    int listener_ = -1;
};

// The socket name for `title`, user `uid` and the user's runtime directory (XDG_RUNTIME_DIR, null
// or empty when there is none), without the leading zero byte of the abstract namespace. The runtime
// directory scopes the single instance to one login of the user, as a window title is scoped to one
// desktop on Windows; copies started with different runtime directories do not see each other.
std::string instanceSocketName(const std::string& title, unsigned uid, const char* runtimeDirectory);

}  // namespace tindra::posix
