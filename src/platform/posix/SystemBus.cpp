/*
 * Builds logind manager calls and sends them over a fresh private system bus connection, blocking
 * until the reply or the timeout. The connection lives only inside callOnSystemBus;
 * ConnectionRelease closes and unrefs it, and BusError frees any error it holds, on every return
 * path.
 */
#include "platform/posix/SystemBus.h"

namespace tindra::posix {

namespace {

struct ConnectionRelease {
    void operator()(DBusConnection* connection) const {
        // A private connection must be closed before its last reference is dropped, so both steps
        // run here.
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};

class BusError {
public:
    BusError() { dbus_error_init(&error_); }
    ~BusError() { dbus_error_free(&error_); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    DBusError* get() { return &error_; }

private:
    DBusError error_;
};

}  // namespace

BusMessage logindManagerCall(const char* method) {
    return BusMessage(dbus_message_new_method_call("org.freedesktop.login1", "/org/freedesktop/login1",
                                                   "org.freedesktop.login1.Manager", method));
}

BusMessage callOnSystemBus(DBusMessage& call, int timeoutMs) {
    BusError error;
    // A private connection: nothing of it outlives the call, and the program is never ended by
    // the bus going away.
    std::unique_ptr<DBusConnection, ConnectionRelease> connection(dbus_bus_get_private(DBUS_BUS_SYSTEM, error.get()));
    if (!connection) return nullptr;
    dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
    return BusMessage(dbus_connection_send_with_reply_and_block(connection.get(), &call, timeoutMs, error.get()));
}

}  // namespace tindra::posix
