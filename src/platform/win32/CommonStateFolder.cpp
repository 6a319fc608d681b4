#include "platform/win32/CommonStateFolder.h"

#include <windows.h>

#include <aclapi.h>

namespace tindra::win32 {

namespace {

constexpr int CommonAppDataFolder = 0x0023;  // CSIDL_COMMON_APPDATA
constexpr char FolderName[] = "\\Tindra";

using GetFolderPath = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);
using GetNamedSecurityInfo = DWORD(WINAPI*)(LPCSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*,
                                            PACL*, PSECURITY_DESCRIPTOR*);

// Looked up at run time: shell32 has it from Windows 2000 on, shfolder before.
std::optional<std::string> commonApplicationData() {
    for (const char* library : {"shell32.dll", "shfolder.dll"}) {
        HMODULE module = LoadLibraryA(library);
        if (module == nullptr) continue;
        const auto lookup = reinterpret_cast<GetFolderPath>(
            reinterpret_cast<void*>(GetProcAddress(module, "SHGetFolderPathA")));
        char path[MAX_PATH] = {};
        const bool found = lookup != nullptr && lookup(nullptr, CommonAppDataFolder, nullptr, 0, path) == S_OK;
        FreeLibrary(module);
        if (found) return std::string(path);
    }
    return std::nullopt;
}

bool isSid(PSID owner, DWORD authorityCount, DWORD first, DWORD second) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID wanted = nullptr;
    if (!AllocateAndInitializeSid(&nt, static_cast<BYTE>(authorityCount), first, second, 0, 0, 0, 0, 0, 0, &wanted)) {
        return false;
    }
    const bool same = EqualSid(owner, wanted) != FALSE;
    FreeSid(wanted);
    return same;
}

// The user this process runs as, when that user is an administrator: a folder it owns was made by
// an elevated run of the program, not by an ordinary user.
bool ownedByThisAdministrator(PSID owner) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &administrators)) {
        return false;
    }
    BOOL member = FALSE;
    const bool elevated = CheckTokenMembership(nullptr, administrators, &member) && member;
    FreeSid(administrators);
    HANDLE token = nullptr;
    if (!elevated || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    // TOKEN_USER followed by its SID.
    alignas(TOKEN_USER) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
    DWORD length = 0;
    const bool same = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length) &&
                      EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
    CloseHandle(token);
    return same;
}

// The owner is BUILTIN\Administrators, LocalSystem or the administrator running the program.
// Systems without security (no GetNamedSecurityInfoA) have no owners to check.
bool ownedByAdministratorsOrSystem(const std::string& folder) {
    HMODULE advapi = LoadLibraryA("advapi32.dll");
    if (advapi == nullptr) return false;
    const auto lookup = reinterpret_cast<GetNamedSecurityInfo>(
        reinterpret_cast<void*>(GetProcAddress(advapi, "GetNamedSecurityInfoA")));
    if (lookup == nullptr) {
        FreeLibrary(advapi);
        return true;
    }
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    bool trusted = false;
    if (lookup(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
               &descriptor) == ERROR_SUCCESS) {
        trusted = isSid(owner, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS) ||
                  isSid(owner, 1, SECURITY_LOCAL_SYSTEM_RID, 0) || ownedByThisAdministrator(owner);
        LocalFree(descriptor);
    }
    FreeLibrary(advapi);
    return trusted;
}

}  // namespace

std::optional<std::string> commonStateFolder() {
    const auto base = commonApplicationData();
    if (!base) return std::nullopt;
    const std::string folder = *base + FolderName;
    CreateDirectoryA(folder.c_str(), nullptr);
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return std::nullopt;
    }
    if (!ownedByAdministratorsOrSystem(folder)) return std::nullopt;
    return folder;
}

}  // namespace tindra::win32
