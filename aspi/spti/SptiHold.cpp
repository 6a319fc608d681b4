// Holding a drive for the program: the driver's exclusive lock on the handle that carries the
// program's requests. A lock the driver will not give is no reason to stop, since the requests
// still pass without it; only a lock another program holds refuses the hold, since the driver
// then refuses this layer's requests as well.
#include <string>

#include "ExclusiveLock.h"
#include "SptiLayer.h"
#include "layer/DriveHold.h"

namespace tindra::spti {

namespace {

// "\\.\CdRom0" -> "CdRom0"
std::string shortName(const std::string& path) {
    const std::size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string notLockedNote(const SptiDevice& device, const std::string& why) {
    return shortName(device.path) + " was not locked for this program's sole use (" + why +
           "); other programs may still reach it";
}

}  // namespace

std::uint32_t SptiLayer::holdDrive(std::uint8_t haId, std::uint8_t target, std::uint8_t lun,
                                   std::uint32_t hold, char* text, std::uint32_t textSize) {
    std::lock_guard lock(mutex_);
    std::string note;
    std::uint32_t answer = aspi::HoldNoDrive;
    if (SptiDevice* device = findDevice(haId, target, lun)) {
        answer = aspi::HoldGranted;
        if (hold != 0) {
            answer = takeHold(*device, note);
        } else if (device->exclusivelyLocked) {
            note = giveBack(*device);
        }
    }
    aspi::copyHoldText(note, text, textSize);
    return answer;
}

std::uint32_t SptiLayer::takeHold(SptiDevice& device, std::string& text) {
    if (device.exclusivelyLocked) return aspi::HoldGranted;
    std::uint32_t openError = 0;
    const DeviceHandle handle = readWriteHandle(device, openError);
    if (handle == NoDevice) {
        text = notLockedNote(device, "no read/write access, error " + std::to_string(openError));
        return aspi::HoldGranted;
    }
    const LockResult result = lockExclusive(io_, handle);
    switch (result.outcome) {
    case LockOutcome::Locked:
        device.exclusivelyLocked = true;
        return aspi::HoldGranted;
    case LockOutcome::HeldByOther:
        text = shortName(device.path) + " is locked for the sole use of " +
               (result.holder.empty() ? std::string("another program") : "\"" + result.holder + "\"");
        return aspi::HoldRefused;
    case LockOutcome::NotLocked:
        break;
    }
    text = notLockedNote(device, "error " + std::to_string(result.error));
    return aspi::HoldGranted;
}

std::string SptiLayer::giveBack(SptiDevice& device) {
    device.exclusivelyLocked = false;
    std::uint32_t error = 0;
    if (unlockExclusive(io_, device.handle, error)) return {};
    return shortName(device.path) + " could not be unlocked (error " + std::to_string(error) +
           "); it is unlocked when the program ends";
}

}  // namespace tindra::spti
