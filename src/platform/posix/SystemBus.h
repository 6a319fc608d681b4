// Method calls to logind's manager object over the system D-Bus, each on a private connection that
// is closed again after the answer, and each with a bounded wait. Where there is no system bus (a
// container, a minimal system) the calls fail at once and their callers go on without them.
#pragma once

#include <dbus/dbus.h>

#include <memory>

namespace tindra::posix {

struct MessageRelease {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using BusMessage = std::unique_ptr<DBusMessage, MessageRelease>;

// A call of `method` on org.freedesktop.login1.Manager; nullptr when it cannot be made.
BusMessage logindManagerCall(const char* method);

// Sends `call` and waits at most `timeoutMs` for the method's answer. nullptr when there is no
// bus, no answer in time or an error answer.
BusMessage callOnSystemBus(DBusMessage& call, int timeoutMs);

}  // namespace tindra::posix
