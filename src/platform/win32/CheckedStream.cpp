// The Windows part of StdioTextFile: the file is opened itself rather than what a link or junction
// points to, judged on the open handle, and only then emptied and handed to a C stream (in text
// mode, as fopen gives it).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <aclapi.h>

#include "platform/StdioTextFile.h"
#include "platform/win32/AccountChecks.h"

namespace tindra {

namespace {

bool windows9x() { return (GetVersion() & 0x80000000u) != 0; }

// Windows 95, 98 and Me know no reparse points and may reject the flag that opens one itself.
DWORD linkFlag() { return windows9x() ? 0 : FILE_FLAG_OPEN_REPARSE_POINT; }

using GetSecurityInfoCall = DWORD(WINAPI*)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*, PACL*,
                                           PSECURITY_DESCRIPTOR*);

// Why the open file's owner may not have the program's results; empty when it may. An existing
// file of another user would let that user change them after the run. Systems without security
// (Windows 9x) have no owners.
std::string distrustOwner(HANDLE file) {
    const auto lookup =
        reinterpret_cast<GetSecurityInfoCall>(reinterpret_cast<void*>(tindra::win32::securityEntry("GetSecurityInfo")));
    if (windows9x() || lookup == nullptr) return {};
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (lookup(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &descriptor) !=
        ERROR_SUCCESS) {
        return "its owner cannot be read";
    }
    const bool trusted = tindra::win32::trustedOwner(owner);
    LocalFree(descriptor);
    return trusted ? std::string() : "it is owned by another user";
}

// Why the opened handle may not be used; empty when it may.
std::string judge(HANDLE file, bool existed) {
    // A console, a pipe or a device name (CON, NUL, COM1) is no file on a disk.
    if (GetFileType(file) != FILE_TYPE_DISK) return "it is not a regular file";
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information)) return "its kind cannot be read";
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return "it is a symbolic link";
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "it is not a regular file";
    if (information.nNumberOfLinks > 1) return "it has other names (hard links)";
    return existed ? distrustOwner(file) : std::string();
}

}  // namespace

std::FILE* openCheckedStream(const std::string& path, const std::string& mode, const StreamMode& wanted,
                             FileReaders, std::string& refusal) {
    // The folder's inherited access decides who may read a new file: Windows has no umask.
    // READ_CONTROL: the owner is read on the open handle.
    const DWORD access = (wanted.reads ? GENERIC_READ : 0) | (wanted.writes ? GENERIC_WRITE : 0) |
                         (windows9x() ? 0 : READ_CONTROL);
    const DWORD disposition = wanted.creates ? OPEN_ALWAYS : OPEN_EXISTING;
    HANDLE file = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL | linkFlag(), nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    // A file this open made is the program's own.
    const bool existed = !wanted.creates || GetLastError() == ERROR_ALREADY_EXISTS;
    refusal = judge(file, existed);
    const bool emptied = refusal.empty() && (!wanted.truncates || SetEndOfFile(file) != 0);
    if (!emptied) {
        CloseHandle(file);
        return nullptr;
    }
    int flags = _O_TEXT | (wanted.appends ? _O_APPEND : 0);
    flags |= wanted.reads && wanted.writes ? _O_RDWR : wanted.writes ? _O_WRONLY : _O_RDONLY;
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), flags);
    if (descriptor < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, mode.c_str());
    // From here the descriptor owns the handle.
    if (stream == nullptr) _close(descriptor);
    return stream;
}

void syncStreamToDisk(std::FILE* stream) {
    const intptr_t handle = _get_osfhandle(_fileno(stream));
    if (handle != -1) FlushFileBuffers(reinterpret_cast<HANDLE>(handle));
}

}  // namespace tindra
