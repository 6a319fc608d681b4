// Single instance on Linux. The first copy holds a lock (flock) on a file in a folder only its user
// can write, and listens on a socket beside it; a later start finds the lock held, asks the
// running copy through the socket to come forward and leaves. Nobody else can hold the lock or
// answer on the socket: the folder is the user's own, the lock file and socket are the user's
// alone (0600), and each side asks the kernel who the other is (SO_PEERCRED) before acting on it.
// A lock ends with its process, so a crashed copy leaves nothing that counts.
#pragma once

#include <sys/types.h>

#include <string>

namespace tindra::posix {

// The folder used when the runtime folder is not the user's own: /run/tindra/instance for root
// (beside the SG layer's notes, which are files in /run/tindra), /tmp/tindra-<uid> for anyone else.
std::string fallbackInstanceFolder(uid_t user);

class InstanceChannel {
public:
    InstanceChannel() = default;
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;
    ~InstanceChannel();

    // Chooses the folder of the lock: `runtimeDirectory` (XDG_RUNTIME_DIR) when it is a folder of
    // the effective user that no one else can write, as one login's own (copies with different
    // runtime folders do not see each other); otherwise `fallback`, made 0700 when missing and
    // checked the same way. False with `why` set when neither will do: then no copy can tell
    // whether another runs.
    bool openPlace(const char* runtimeDirectory, const std::string& fallback, std::string& why);
    // The same with XDG_RUNTIME_DIR and fallbackInstanceFolder(geteuid()).
    bool openPlace(std::string& why);

    // True when a copy named `title` already runs for this user: it holds the lock, and has been
    // asked to restore and raise its window when it answers as this user (or root). Otherwise this
    // copy holds the lock, listens, and the answer is false. Opens the place first when that has
    // not been done; when it cannot be opened, the answer is false.
    bool signalRunningOrListen(const std::string& title);

    // The listening socket (-1 before signalRunningOrListen, or when listening failed); front-ends
    // watch it for readability.
    int listeningSocket() const { return listener_; }
    // Accepts every pending request without blocking; true when at least one, from this user or
    // root, asked to come forward.
    bool takeRaiseRequests();

private:
    // The lock file for `title`, opened and checked; -1 when it cannot be.
    int openLock(const std::string& name);
    void listen(const std::string& name);

    int folder_ = -1;
    int lock_ = -1;
    int listener_ = -1;
    std::string socketName_;
};

// Whether a peer the kernel names as `peer` may be believed by a process of `self`: the same user
// or root.
bool trustedPeer(uid_t peer, uid_t self);

}  // namespace tindra::posix
