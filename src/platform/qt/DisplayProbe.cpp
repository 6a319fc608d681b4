/*
 * Checks, before Qt starts, whether the display that Qt's platform would use answers. The first
 * name in QT_QPA_PLATFORM picks an X or Wayland test, each of which opens a real connection,
 * closes it, and on failure puts a reason in `whyNot`. With no platform named, it tries the same
 * order Qt would.
 */
#include "platform/qt/DisplayProbe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace tindra::qt {

namespace {

// An unset variable reads as empty, so callers treat unset and empty alike.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The platform named first by QT_QPA_PLATFORM ("xcb", "wayland;xcb", "offscreen:size=...").
std::string requestedPlatform() {
    const std::string list = variable("QT_QPA_PLATFORM");
    // "wayland;xcb" gives "wayland" and "offscreen:size=..." gives "offscreen"; with no separator,
    // find_first_of returns npos and the whole value is kept.
    return list.substr(0, list.find_first_of(";:"));
}

bool waylandReachable(std::string& whyNot) {
    const std::string name = variable("WAYLAND_DISPLAY");
    if (name.empty()) {
        whyNot = "WAYLAND_DISPLAY is not set";
        return false;
    }
    const std::string path = name.front() == '/' ? name : variable("XDG_RUNTIME_DIR") + "/" + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy below includes the terminating NUL, so the path must be strictly shorter than
    // sun_path.
    if (path.size() >= sizeof address.sun_path) {
        whyNot = "the Wayland socket name is too long";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // The socket is closed whether or not the connect succeeded; only the outcome is kept.
    if (fd >= 0) ::close(fd);
    if (!connected) whyNot = "cannot connect to the Wayland display \"" + name + "\"";
    return connected;
}

bool x11Reachable(std::string& whyNot) {
    const std::string name = variable("DISPLAY");
    if (name.empty()) {
        whyNot = "DISPLAY is not set";
        return false;
    }
    // The same library and the same authorisation as the window's own connection.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect hands back a connection object even on failure, and it is disconnected either
    // way.
    const bool connected = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (!connected) whyNot = "cannot connect to the X display \"" + name + "\"";
    return connected;
}

}  // namespace

bool displayReachable(std::string& whyNot) {
    const std::string platform = requestedPlatform();
    if (platform == "xcb") return x11Reachable(whyNot);
    if (platform == "wayland" || platform == "wayland-egl") return waylandReachable(whyNot);
    // Platforms that need no display of their own (offscreen, vnc, ...) start anywhere.
    if (!platform.empty()) return true;
    // Without a choice Qt takes Wayland in a Wayland session and X otherwise.
    std::string waylandWhyNot;
    // Wayland reasons go to `waylandWhyNot`, so the X reason stays in `whyNot` by default.
    if (variable("XDG_SESSION_TYPE") == "wayland" && waylandReachable(waylandWhyNot)) return true;
    if (x11Reachable(whyNot)) return true;
    if (!variable("WAYLAND_DISPLAY").empty() && waylandReachable(waylandWhyNot)) return true;
    // When only WAYLAND_DISPLAY is set, the Wayland reason replaces "DISPLAY is not set".
    if (variable("DISPLAY").empty() && !variable("WAYLAND_DISPLAY").empty()) whyNot = waylandWhyNot;
    if (variable("DISPLAY").empty() && variable("WAYLAND_DISPLAY").empty()) whyNot = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
    return false;
}

}  // namespace tindra::qt
