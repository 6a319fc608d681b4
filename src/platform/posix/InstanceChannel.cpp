#include "platform/posix/InstanceChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstddef>
#include <cstring>

#include "platform/posix/PrivateFolder.h"

namespace tindra::posix {

namespace {

constexpr char RaiseRequest[] = "raise\n";
// How long a second start waits for the first to take its request.
constexpr int RequestTimeoutMs = 2000;

// A name for the files of `title` that stays inside the folder.
std::string fileStem(const std::string& title) {
    std::string stem = title;
    for (char& c : stem) {
        if (c == '/' || c == '\0') c = '_';
    }
    if (stem.empty() || stem[0] == '.') stem.insert(0, "_");
    return stem;
}

// The socket's address through the opened, checked folder (never its path, which could change);
// false when it does not fit.
bool socketAddress(int folder, const std::string& name, sockaddr_un& address, socklen_t& length) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

int localSocket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

bool peerIsTrusted(int socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
           trustedPeer(peer.uid, ::geteuid());
}

// Connects and hands over the raise request when the listener is this user's (or root's).
void askRunningCopy(const sockaddr_un& address, socklen_t length) {
    const int fd = localSocket();
    if (fd < 0) return;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && peerIsTrusted(fd)) {
        // A full send buffer cannot happen for six bytes; MSG_NOSIGNAL keeps a vanished peer harmless.
        (void)::send(fd, RaiseRequest, sizeof RaiseRequest - 1, MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        // Wait, bounded, until the first copy has read the request and closed its end.
        pollfd watch{fd, POLLIN, 0};
        if (::poll(&watch, 1, RequestTimeoutMs) > 0) {
            char ignored[16];
            (void)::read(fd, ignored, sizeof ignored);
        }
    }
    ::close(fd);
}

void closeIfOpen(int& descriptor) {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
}

}  // namespace

bool trustedPeer(uid_t peer, uid_t self) { return peer == self || peer == 0; }

std::string fallbackInstanceFolder(uid_t user) {
    return user == 0 ? std::string("/run/tindra/instance") : "/tmp/tindra-" + std::to_string(user);
}

InstanceChannel::~InstanceChannel() {
    if (listener_ >= 0 && folder_ >= 0) ::unlinkat(folder_, socketName_.c_str(), 0);
    closeIfOpen(listener_);
    closeIfOpen(lock_);
    closeIfOpen(folder_);
}

bool InstanceChannel::openPlace(const char* runtimeDirectory, const std::string& fallback, std::string& why) {
    closeIfOpen(folder_);
    if (runtimeDirectory != nullptr && runtimeDirectory[0] == '/') {
        std::string ignored;
        folder_ = openPrivateFolder(runtimeDirectory, false, 0700, ignored);
        if (folder_ >= 0) return true;
    }
    // The folder it is in is made as well (/run/tindra, whose notes the SG layer keeps beside it);
    // the fallback itself is checked once opened.
    const auto slash = fallback.rfind('/');
    if (slash != std::string::npos && slash > 0) ::mkdir(fallback.substr(0, slash).c_str(), 0700);
    folder_ = openPrivateFolder(fallback, true, 0700, why);
    return folder_ >= 0;
}

bool InstanceChannel::openPlace(std::string& why) {
    return openPlace(std::getenv("XDG_RUNTIME_DIR"), fallbackInstanceFolder(::geteuid()), why);
}

int InstanceChannel::openLock(const std::string& name) {
    // Two tries: a file left with other owners or modes (the folder is ours alone, so only this
    // user or root made it) is replaced by a new one of ours.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (attempt > 0 ? O_EXCL : 0);
        const int fd = ::openat(folder_, name.c_str(), flags, 0600);
        struct stat info {};
        if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            (info.st_mode & 077) == 0) {
            return fd;
        }
        if (fd >= 0) ::close(fd);
        ::unlinkat(folder_, name.c_str(), 0);
    }
    return -1;
}

void InstanceChannel::listen(const std::string& name) {
    sockaddr_un address{};
    socklen_t length = 0;
    if (!socketAddress(folder_, name, address, length)) return;
    // The lock is ours: a socket left by a copy that crashed is stale.
    ::unlinkat(folder_, name.c_str(), 0);
    const int fd = localSocket();
    if (fd < 0) return;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::fchmodat(folder_, name.c_str(), 0600, 0) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    listener_ = fd;
    socketName_ = name;
}

bool InstanceChannel::signalRunningOrListen(const std::string& title) {
    if (folder_ < 0) {
        std::string why;
        if (!openPlace(why)) return false;
    }
    const std::string stem = fileStem(title);
    const int lock = openLock(stem + ".lock");
    if (lock < 0) return false;
    if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
        closeIfOpen(lock_);
        lock_ = lock;
        listen(stem + ".socket");
        return false;
    }
    const int error = errno;
    ::close(lock);
    if (error != EWOULDBLOCK) return false;
    // Only this user (or root) can open the lock file: whoever holds it is a copy of ours.
    sockaddr_un address{};
    socklen_t length = 0;
    if (socketAddress(folder_, stem + ".socket", address, length)) askRunningCopy(address, length);
    return true;
}

bool InstanceChannel::takeRaiseRequests() {
    if (listener_ < 0) return false;
    bool raise = false;
    for (;;) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) break;
        // Someone else who reached the socket is not listened to.
        if (!peerIsTrusted(client)) {
            ::close(client);
            continue;
        }
        // The request is a few bytes sent right after connecting; wait for them only briefly.
        pollfd watch{client, POLLIN, 0};
        if (::poll(&watch, 1, 200) > 0) {
            char request[16] = {};
            const ssize_t got = ::read(client, request, sizeof request - 1);
            if (got > 0 && std::strncmp(request, RaiseRequest, sizeof RaiseRequest - 1) == 0) raise = true;
        }
        ::close(client);
    }
    return raise;
}

}  // namespace tindra::posix
