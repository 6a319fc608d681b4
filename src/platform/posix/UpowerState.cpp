#include "platform/posix/UpowerState.h"

#include "platform/posix/SystemBus.h"

namespace tindra::posix {

namespace {

constexpr char UpowerName[] = "org.freedesktop.UPower";
constexpr char UpowerPath[] = "/org/freedesktop/UPower";
constexpr char DisplayDevicePath[] = "/org/freedesktop/UPower/devices/DisplayDevice";
constexpr char DeviceInterface[] = "org.freedesktop.UPower.Device";
// The Update click waits for these answers, so they are kept short.
constexpr int ReplyTimeoutMs = 3000;
// UPower's device type of a battery that powers the machine.
constexpr dbus_uint32_t TypeBattery = 2;

// The value of one property, as the variant's basic type asked for; false when UPower did not
// answer or the property is missing or of another type.
template <class Value>
bool readProperty(const char* path, const char* interface, const char* name, int type, Value& value) {
    BusMessage call(dbus_message_new_method_call(UpowerName, path, DBUS_INTERFACE_PROPERTIES, "Get"));
    if (!call) return false;
    if (!dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name,
                                  DBUS_TYPE_INVALID)) {
        return false;
    }
    BusMessage reply = callOnSystemBus(*call, ReplyTimeoutMs);
    if (!reply) return false;
    DBusMessageIter answer;
    if (!dbus_message_iter_init(reply.get(), &answer) || dbus_message_iter_get_arg_type(&answer) != DBUS_TYPE_VARIANT) {
        return false;
    }
    DBusMessageIter variant;
    dbus_message_iter_recurse(&answer, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != type) return false;
    dbus_message_iter_get_basic(&variant, &value);
    return true;
}

}  // namespace

PowerState readUpowerState() {
    PowerState state;
    dbus_bool_t onBattery = FALSE;
    if (!readProperty(UpowerPath, UpowerName, "OnBattery", DBUS_TYPE_BOOLEAN, onBattery)) return state;
    if (!onBattery) {
        state.source = PowerSource::Mains;
        return state;
    }
    state.source = PowerSource::Battery;
    dbus_bool_t present = FALSE;
    dbus_uint32_t type = 0;
    double percent = 0;
    if (readProperty(DisplayDevicePath, DeviceInterface, "IsPresent", DBUS_TYPE_BOOLEAN, present) && present &&
        readProperty(DisplayDevicePath, DeviceInterface, "Type", DBUS_TYPE_UINT32, type) && type == TypeBattery &&
        readProperty(DisplayDevicePath, DeviceInterface, "Percentage", DBUS_TYPE_DOUBLE, percent)) {
        state.batteryPercent = percent;
    }
    return state;
}

}  // namespace tindra::posix
