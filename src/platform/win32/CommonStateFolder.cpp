#include "platform/win32/CommonStateFolder.h"

#include <windows.h>

#include <aclapi.h>

#include "platform/win32/AccountChecks.h"

namespace tindra::win32 {

namespace {

constexpr int CommonAppDataFolder = 0x0023;  // CSIDL_COMMON_APPDATA
constexpr char FolderName[] = "\\Tindra";
// Any of these lets its holder change what the folder holds or who may.
constexpr DWORD WritingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | FILE_WRITE_EA |
                                FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                GENERIC_ALL | MAXIMUM_ALLOWED;

using GetFolderPath = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);
using GetNamedSecurityInfo = DWORD(WINAPI*)(LPCSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*,
                                            PACL*, PSECURITY_DESCRIPTOR*);
using DescriptorFromText = BOOL(WINAPI*)(LPCSTR, DWORD, PSECURITY_DESCRIPTOR*, PULONG);
constexpr DWORD DescriptorTextRevision = 1;  // SDDL_REVISION_1

bool isCreatorOwner(PSID sid) {
    SID_IDENTIFIER_AUTHORITY creator = SECURITY_CREATOR_SID_AUTHORITY;
    PSID wanted = nullptr;
    if (!AllocateAndInitializeSid(&creator, 1, SECURITY_CREATOR_OWNER_RID, 0, 0, 0, 0, 0, 0, 0, &wanted)) return false;
    const bool same = EqualSid(sid, wanted) != FALSE;
    FreeSid(wanted);
    return same;
}

// The folder's owner may keep the record: the administrators, or an elevated run's own user.
bool trustedFolderOwner(PSID owner) {
    return isAdministratorsOrSystem(owner) || (isThisUser(owner) && runsAsAdministrator());
}

// Who, besides the administrators, may write in the folder; empty when no one. Every entry counts,
// those passed on to files made inside too: the record is such a file. CREATOR OWNER stands for
// whoever makes a file there, who could not make one without another entry.
std::string othersWhoMayWrite(PACL access) {
    if (access == nullptr) return "its access list lets everyone write to it";
    for (DWORD i = 0; i < access->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(access, i, &entry)) return "its access list cannot be read";
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            return "its access list holds entries the program does not know";
        }
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if ((allowed->Mask & WritingRights) == 0) continue;
        const PSID holder = const_cast<DWORD*>(&allowed->SidStart);
        if (trustedFolderOwner(holder) || isCreatorOwner(holder)) continue;
        return "its access list lets users other than the administrators write to it";
    }
    return {};
}

}  // namespace

// Looked up at run time: shell32 has it from Windows 2000 on, shfolder before.
std::optional<std::string> commonStateFolderPath() {
    for (const char* library : {"shell32.dll", "shfolder.dll"}) {
        HMODULE module = LoadLibraryA(library);
        if (module == nullptr) continue;
        const auto lookup = reinterpret_cast<GetFolderPath>(
            reinterpret_cast<void*>(GetProcAddress(module, "SHGetFolderPathA")));
        char path[MAX_PATH] = {};
        const bool found = lookup != nullptr && lookup(nullptr, CommonAppDataFolder, nullptr, 0, path) == S_OK;
        FreeLibrary(module);
        if (found) return std::string(path) + FolderName;
    }
    return std::nullopt;
}

bool createProtectedFolder(const std::string& folder) {
    const auto fromText = reinterpret_cast<DescriptorFromText>(
        reinterpret_cast<void*>(securityEntry("ConvertStringSecurityDescriptorToSecurityDescriptorA")));
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (fromText == nullptr || !fromText(ProtectedFolderDescriptor, DescriptorTextRevision, &descriptor, nullptr)) {
        return CreateDirectoryA(folder.c_str(), nullptr) != 0;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const bool made = CreateDirectoryA(folder.c_str(), &attributes) != 0;
    LocalFree(descriptor);
    return made;
}

StateFolderVerdict judgeStateFolder(const std::string& folder) {
    StateFolderVerdict verdict;
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return verdict;
    verdict.present = true;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        verdict.refusal = "it is a symbolic link or junction";
        return verdict;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        verdict.refusal = "it is not a folder";
        return verdict;
    }
    // Systems without security (Windows 9x) have no owners and no access lists to check.
    const auto lookup = reinterpret_cast<GetNamedSecurityInfo>(
        reinterpret_cast<void*>(securityEntry("GetNamedSecurityInfoA")));
    if (lookup == nullptr) return verdict;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (lookup(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
               nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        verdict.refusal = "its owner and access list cannot be read";
        return verdict;
    }
    verdict.refusal = distrustFolderDescriptor(descriptor);
    LocalFree(descriptor);
    return verdict;
}

std::string distrustFolderDescriptor(void* descriptor) {
    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE;
    BOOL accessPresent = FALSE;
    PACL access = nullptr;
    BOOL accessDefaulted = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted) ||
        !GetSecurityDescriptorDacl(descriptor, &accessPresent, &access, &accessDefaulted)) {
        return "its owner and access list cannot be read";
    }
    if (owner == nullptr || !trustedFolderOwner(owner)) return "it is owned by a user other than the administrators";
    // No access list at all: everyone may do everything.
    return othersWhoMayWrite(accessPresent ? access : nullptr);
}

}  // namespace tindra::win32
