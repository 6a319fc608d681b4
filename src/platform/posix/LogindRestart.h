// The restart on Linux: logind is asked over the system D-Bus to reboot
// (org.freedesktop.login1.Manager.Reboot). The reboot system call is never used: logind closes the
// session's applications and applies the system's policy.
#pragma once

#include <string>
#include <vector>

namespace tindra::posix {

// The dbus-send command line of the request, non-interactive so it never waits on a person.
std::vector<std::string> logindRebootCommand();

// Sends the request and waits a bounded time for logind's answer. False when the bus, logind or
// dbus-send is missing, logind refuses, or no answer comes in time; the caller passes over it.
bool requestLogindReboot();

}  // namespace tindra::posix
