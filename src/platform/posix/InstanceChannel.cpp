#include "platform/posix/InstanceChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>

#include "shell/ShortDigest.h"

namespace tindra::posix {

namespace {

constexpr char RaiseRequest[] = "raise\n";
// How long a second start waits for the first to take its request.
constexpr int RequestTimeoutMs = 2000;

// Builds the abstract address; returns its length for bind/connect.
socklen_t abstractAddress(const std::string& name, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::size_t room = sizeof address.sun_path - 1;
    const std::size_t length = name.size() < room ? name.size() : room;
    std::memcpy(address.sun_path + 1, name.data(), length);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

int localSocket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

// Connects and hands over the raise request; true when a running copy took the connection.
bool askRunningCopy(const sockaddr_un& address, socklen_t length) {
    const int fd = localSocket();
    if (fd < 0) return false;
    bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    if (connected) {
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
    return connected;
}

}  // namespace

std::string instanceSocketName(const std::string& title, unsigned uid, const char* runtimeDirectory) {
    std::string name = title + "." + std::to_string(uid);
    if (runtimeDirectory == nullptr || *runtimeDirectory == '\0') return name;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(runtimeDirectory);
    return name + "." + shortDigest({bytes, std::strlen(runtimeDirectory)});
}

InstanceChannel::~InstanceChannel() {
    if (listener_ >= 0) ::close(listener_);
}

bool InstanceChannel::signalRunningOrListen(const std::string& title) {
    sockaddr_un address{};
    const std::string name = instanceSocketName(title, ::getuid(), std::getenv("XDG_RUNTIME_DIR"));
    const socklen_t length = abstractAddress(name, address);
    // Two tries: a copy that was just ending may have let the name go between connect and bind.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (askRunningCopy(address, length)) return true;
        const int fd = localSocket();
        if (fd < 0) return false;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && ::listen(fd, 8) == 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            listener_ = fd;
            return false;
        }
        const int error = errno;
        ::close(fd);
        if (error != EADDRINUSE) return false;
    }
    return false;
}

bool InstanceChannel::takeRaiseRequests() {
    if (listener_ < 0) return false;
    bool raise = false;
    for (;;) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) break;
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
