/*
 * Answers trust questions about security identifiers by comparing them with well-known SIDs and
 * with what the current process token reports. isSid builds each reference SID fresh and frees it
 * after one comparison, so nothing is kept between calls. Token contents come through
 * tokenInformation, which sizes the buffer with a first query and fills it with a second. Every
 * caller treats an empty buffer or an unopenable token as "no". trustedOwner combines the
 * administrator-or-system check with the current-user check.
 */
#include "platform/win32/AccountChecks.h"

#include <vector>

namespace tindra::win32 {

namespace {

// Builds an NT-authority SID from the first two subauthorities given (the rest are zero) and
// compares it with `sid`. A failed allocation counts as no match rather than as an error.
bool isSid(PSID sid, BYTE authorityCount, DWORD first, DWORD second) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID wanted = nullptr;
    if (!AllocateAndInitializeSid(&nt, authorityCount, first, second, 0, 0, 0, 0, 0, 0, &wanted)) return false;
    const bool same = EqualSid(sid, wanted) != FALSE;
    FreeSid(wanted);
    return same;
}

bool isAdministrators(PSID sid) { return isSid(sid, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS); }

bool isSystem(PSID sid) { return isSid(sid, 1, SECURITY_LOCAL_SYSTEM_RID, 0); }

// The token's information of class `kind`; empty when it cannot be read.
std::vector<BYTE> tokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
    DWORD length = 0;
    // This call has no buffer and is expected to fail; it only reports the size needed in
    // `length`.
    GetTokenInformation(token, kind, nullptr, 0, &length);
    // Zero means the size query itself failed. Anything above 64 KiB is refused rather than
    // allocated.
    if (length == 0 || length > 64 * 1024) return {};
    std::vector<BYTE> buffer(length);
    if (!GetTokenInformation(token, kind, buffer.data(), length, &length)) return {};
    return buffer;
}

}  // namespace

FARPROC securityEntry(const char* name) {
    // advapi32 is imported by the program, so it stays loaded.
    HMODULE advapi = GetModuleHandleA("advapi32.dll");
    return advapi != nullptr ? GetProcAddress(advapi, name) : nullptr;
}

bool isAdministratorsOrSystem(PSID sid) { return sid != nullptr && (isAdministrators(sid) || isSystem(sid)); }

bool isThisUser(PSID sid) {
    HANDLE token = nullptr;
    if (sid == nullptr || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    const std::vector<BYTE> user = tokenInformation(token, TokenUser);
    CloseHandle(token);
    // The TOKEN_USER's Sid points into the bytes of `user`, so the comparison is safe after the
    // token is closed, as long as the vector lives.
    return !user.empty() && EqualSid(sid, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
}

bool runsAsAdministrator() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    const bool administrator = tokenIsAdministrator(token);
    CloseHandle(token);
    return administrator;
}

bool tokenIsAdministrator(HANDLE token) {
    const std::vector<BYTE> user = tokenInformation(token, TokenUser);
    // LocalSystem counts as an administrator outright, without its groups being read.
    if (!user.empty() && isSystem(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid)) return true;
    const std::vector<BYTE> groups = tokenInformation(token, TokenGroups);
    if (groups.empty()) return false;
    const auto* list = reinterpret_cast<const TOKEN_GROUPS*>(groups.data());
    // A filtered token (an administrator not elevated) holds the group for denying only.
    for (DWORD i = 0; i < list->GroupCount; ++i) {
        const SID_AND_ATTRIBUTES& group = list->Groups[i];
        // Both attribute tests are needed: a group that is disabled, or marked deny-only, grants
        // nothing even when it is Administrators.
        if ((group.Attributes & SE_GROUP_ENABLED) != 0 && (group.Attributes & SE_GROUP_USE_FOR_DENY_ONLY) == 0 &&
            isAdministrators(group.Sid)) {
            return true;
        }
    }
    return false;
}

bool trustedOwner(PSID owner) { return isAdministratorsOrSystem(owner) || isThisUser(owner); }

}  // namespace tindra::win32
