// The Windows part of StdioTextFile: the file is opened itself rather than what a link or junction
// points to, judged on the open handle, and only then emptied and handed to a C stream (in text
// mode, as fopen gives it).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/StdioTextFile.h"

namespace tindra {

namespace {

// Windows 95, 98 and Me know no reparse points and may reject the flag that opens one itself.
DWORD linkFlag() { return (GetVersion() & 0x80000000u) != 0 ? 0 : FILE_FLAG_OPEN_REPARSE_POINT; }

// Why the opened handle may not be used; empty when it may.
std::string judge(HANDLE file) {
    // A console, a pipe or a device name (CON, NUL, COM1) is no file on a disk.
    if (GetFileType(file) != FILE_TYPE_DISK) return "it is not a regular file";
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information)) return "its kind cannot be read";
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return "it is a symbolic link";
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "it is not a regular file";
    if (information.nNumberOfLinks > 1) return "it has other names (hard links)";
    return {};
}

}  // namespace

std::FILE* openCheckedStream(const std::string& path, const std::string& mode, const StreamMode& wanted,
                             FileReaders, std::string& refusal) {
    // The folder's inherited access decides who may read a new file: Windows has no umask.
    const DWORD access = (wanted.reads ? GENERIC_READ : 0) | (wanted.writes ? GENERIC_WRITE : 0);
    const DWORD disposition = wanted.creates ? OPEN_ALWAYS : OPEN_EXISTING;
    HANDLE file = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL | linkFlag(), nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    refusal = judge(file);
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
