// The restart on Linux: logind is asked over the system D-Bus to reboot
// (org.freedesktop.login1.Manager.Reboot, not interactive, so it never waits on a person). The
// reboot system call is never used: logind closes the session's applications and applies the
// system's policy.
#pragma once

namespace tindra::posix {

// Sends the request and waits a bounded time for logind's answer. False when the bus or logind is
// missing, logind refuses, or no answer comes in time; the caller passes over it.
bool requestLogindReboot();

}  // namespace tindra::posix
