// Who an account, a process or a file owner is, as far as the program's trust goes: the
// administrators (BUILTIN\Administrators, LocalSystem, an administrator running the program) may
// own what an elevated run writes and reads back; any other user could change it. The security
// functions are looked up at run time: Windows 9x has none of them, and there is no owner to check.
#pragma once

#include <windows.h>

namespace tindra::win32 {

// advapi32's entry point `name`, or nullptr where this Windows lacks it.
FARPROC securityEntry(const char* name);

// Whether `sid` is BUILTIN\Administrators or LocalSystem.
bool isAdministratorsOrSystem(PSID sid);
// Whether `sid` is the user this process runs as.
bool isThisUser(PSID sid);
// Whether this process runs with the Administrators group enabled (elevated).
bool runsAsAdministrator();
// Whether the token `token` has the Administrators group enabled, or is LocalSystem's: the
// process it belongs to runs as an administrator. False when the token cannot be read.
bool tokenIsAdministrator(HANDLE token);
// Whether `owner` may own what the program writes and trusts: an administrator or this user.
bool trustedOwner(PSID owner);

}  // namespace tindra::win32
