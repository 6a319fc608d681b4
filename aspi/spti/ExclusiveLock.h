// The CD/DVD class driver's exclusive access lock, taken and given back through one open handle:
// while it is held, the driver refuses other handles' requests, mounts and the system's media
// polling, so nothing else reaches the drive while its firmware is replaced.
#pragma once

#include <cstdint>
#include <string>

#include "DeviceIo.h"

namespace tindra::spti {

// How this layer names itself to the driver: letters, digits, spaces and . , : ; - _ only, and
// shorter than the driver's name field.
inline constexpr char ExclusiveCallerName[] = "Tindra firmware update";

enum class LockOutcome {
    Locked,       // this handle holds the lock
    NotLocked,    // the driver would not lock (no such request, a mounted file system, ...)
    HeldByOther,  // another handle already holds the lock
};

struct LockResult {
    LockOutcome outcome = LockOutcome::NotLocked;
    std::uint32_t error = 0;  // the Win32 error of the refused lock
    std::string holder;       // HeldByOther: the name the holder gave, reduced to its allowed characters
};

// Asks for the lock with no media notifications, without taking it over a mounted file system.
// A driver that refuses the flag as an invalid parameter is asked again without it. A lock refused
// with ERROR_ACCESS_DENIED is told apart by a state query: locked by some handle means another
// holder (this layer locks each device once); otherwise a file system is mounted on the drive.
LockResult lockExclusive(DeviceIo& io, DeviceHandle device);

// Gives the lock of `device` back; false with the Win32 error when the driver refuses.
bool unlockExclusive(DeviceIo& io, DeviceHandle device, std::uint32_t& error);

// The characters of a holder's name as a driver answered it, up to the first NUL, keeping only the
// ones a caller name may hold.
std::string holderName(const std::uint8_t* name, std::size_t size);

}  // namespace tindra::spti
