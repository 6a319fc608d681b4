/*
 * Takes, queries and gives back the CD/DVD class driver's exclusive lock by sending one control
 * code, with different request types, through DeviceIo. lockExclusive first asks with the
 * no-notifications flag. It asks again with no flags when the driver answers invalid parameter.
 * Only a refusal with access denied makes queryHolder read the lock state to learn who holds it.
 * The caller name sent with each lock is checked at compile time against the same character rule
 * that holderName applies to names read back.
 */
#include "ExclusiveLock.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "NtStorage.h"

namespace tindra::spti {

namespace {

// The characters a caller name may hold are ASCII letters, digits and the seven punctuation marks
// in the string; holderName drops every other character from a name the driver returns.
constexpr bool allowedInCallerName(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view(" .,:;-_").find(c) != std::string_view::npos;
}

// The name must be strictly shorter than the field so the NUL after it still fits; for example, a
// 63-character name leaves one of the 64 bytes for the NUL.
constexpr bool validCallerName(std::string_view name) {
    return name.size() < nt::CdromExclusiveCallerLength &&
           std::all_of(name.begin(), name.end(), allowedInCallerName);
}

// Breaks the build if ExclusiveCallerName breaks the rule, which also keeps the memcpy in sendLock
// inside CallerName.
static_assert(validCallerName(ExclusiveCallerName));

bool sendLock(DeviceIo& io, DeviceHandle device, std::uint32_t flags, std::uint32_t& error) {
    // Value-initialised, so every byte of CallerName past the copied name is zero.
    nt::CDROM_EXCLUSIVE_LOCK request{};
    request.Access.RequestType = nt::ExclusiveAccessLockDevice;
    request.Access.Flags = flags;
    // sizeof counts the terminating NUL, so the driver receives a terminated name.
    std::memcpy(request.CallerName, ExclusiveCallerName, sizeof(ExclusiveCallerName));
    std::uint32_t returned = 0;
    return io.control(device, nt::IoctlCdromExclusiveAccess, &request, sizeof(request), nullptr, 0,
                      returned, error);
}

// The lock's holder, or nothing when the driver says the device is not locked or does not answer.
bool queryHolder(DeviceIo& io, DeviceHandle device, std::string& holder) {
    nt::CDROM_EXCLUSIVE_ACCESS query{};
    query.RequestType = nt::ExclusiveAccessQueryState;
    nt::CDROM_EXCLUSIVE_LOCK_STATE state{};
    std::uint32_t returned = 0;
    std::uint32_t error = 0;
    if (!io.control(device, nt::IoctlCdromExclusiveAccess, &query, sizeof(query), &state, sizeof(state),
                    returned, error)) {
        return false;
    }
    // A reply too short to hold LockState, or one saying no handle holds the lock, counts as no
    // holder, and lockExclusive then leaves the outcome NotLocked.
    if (returned < sizeof(state.LockState) || state.LockState == 0) return false;
    // Only the bytes the driver wrote after LockState count, capped at the field size; for
    // example, returned 20 gives 19 name bytes, and returned 65 or more gives 64.
    const std::size_t nameBytes = std::min<std::size_t>(returned - sizeof(state.LockState), sizeof(state.CallerName));
    holder = holderName(state.CallerName, nameBytes);
    return true;
}

}  // namespace

std::string holderName(const std::uint8_t* name, std::size_t size) {
    std::string text;
    // Stops at the first NUL or at size, whichever comes first, so an unterminated name is never
    // read past the bytes given.
    for (std::size_t i = 0; i < size && name[i] != 0; ++i) {
        const char c = static_cast<char>(name[i]);
        if (allowedInCallerName(c)) text += c;
    }
    return text;
}

LockResult lockExclusive(DeviceIo& io, DeviceHandle device) {
    LockResult result;
    if (sendLock(io, device, nt::CdromNoMediaNotifications, result.error)) {
        result.outcome = LockOutcome::Locked;
        return result;
    }
    // Retries without flags only when the driver rejects the flag itself as an invalid parameter;
    // any other error goes straight to the holder check.
    if (result.error == nt::ErrorInvalidParameter && sendLock(io, device, 0, result.error)) {
        result.outcome = LockOutcome::Locked;
        return result;
    }
    // If the state query finds no lock, the outcome stays NotLocked and the access-denied error
    // stays in result.error for the caller's note.
    if (result.error == nt::ErrorAccessDenied && queryHolder(io, device, result.holder)) {
        result.outcome = LockOutcome::HeldByOther;
    }
    return result;
}

bool unlockExclusive(DeviceIo& io, DeviceHandle device, std::uint32_t& error) {
    nt::CDROM_EXCLUSIVE_ACCESS request{};
    request.RequestType = nt::ExclusiveAccessUnlockDevice;
    // Without CdromNoMediaNotifications: the system and other programs learn of the drive afresh,
    // as it is after its reload.
    request.Flags = 0;
    std::uint32_t returned = 0;
    return io.control(device, nt::IoctlCdromExclusiveAccess, &request, sizeof(request), nullptr, 0,
                      returned, error);
}

}  // namespace tindra::spti
