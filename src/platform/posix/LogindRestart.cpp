/*
 * Asks logind to reboot, not interactively; any reply within ten seconds counts as success.
 */
#include "platform/posix/LogindRestart.h"

#include "platform/posix/SystemBus.h"

namespace tindra::posix {

namespace {

constexpr int ReplyTimeoutMs = 10000;

}  // namespace

bool requestLogindReboot() {
    BusMessage call = logindManagerCall("Reboot");
    if (!call) return false;
    dbus_bool_t interactive = FALSE;
    if (!dbus_message_append_args(call.get(), DBUS_TYPE_BOOLEAN, &interactive, DBUS_TYPE_INVALID)) return false;
    return callOnSystemBus(*call, ReplyTimeoutMs) != nullptr;
}

}  // namespace tindra::posix
