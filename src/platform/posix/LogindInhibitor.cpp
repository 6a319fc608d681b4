/*
 * Takes and gives back a logind inhibitor lock. take calls Inhibit on the system bus with what,
 * who, reason and mode strings and keeps the descriptor logind returns; release closes it.
 */
#include "platform/posix/LogindInhibitor.h"

#include <unistd.h>

#include "platform/posix/SystemBus.h"

namespace tindra::posix {

namespace {

// The Update click waits for this answer, so it is kept short.
constexpr int ReplyTimeoutMs = 3000;
constexpr char InhibitMode[] = "block";

}  // namespace

bool LogindInhibitor::take(const std::string& why) {
    // Giving back first means a failed take leaves no lock held.
    release();
    BusMessage call = logindManagerCall("Inhibit");
    if (!call) return false;
    const char* what = InhibitWhat;
    const char* who = InhibitWho;
    // Points into `why`, which outlives the append call that copies it.
    const char* reason = why.c_str();
    const char* mode = InhibitMode;
    if (!dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &who, DBUS_TYPE_STRING,
                                  &reason, DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID)) {
        return false;
    }
    BusMessage reply = callOnSystemBus(*call, ReplyTimeoutMs);
    if (!reply) return false;

    DBusError error;
    dbus_error_init(&error);
    int descriptor = -1;
    const bool read = dbus_message_get_args(reply.get(), &error, DBUS_TYPE_UNIX_FD, &descriptor, DBUS_TYPE_INVALID);
    dbus_error_free(&error);
    // On any failure descriptor_ is still -1 from release(), so held() is false.
    if (!read || descriptor < 0) return false;
    descriptor_ = descriptor;
    return true;
}

void LogindInhibitor::release() {
    if (descriptor_ < 0) return;
    ::close(descriptor_);
    descriptor_ = -1;
}

}  // namespace tindra::posix
