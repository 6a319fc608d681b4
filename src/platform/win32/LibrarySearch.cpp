#include "platform/win32/LibrarySearch.h"

#include <windows.h>

namespace tindra::win32 {

namespace {

// From the Windows 8 headers on; Windows 7 and Vista have it with KB2533623.
constexpr DWORD SearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

template <typename Function>
Function kernelFunction(const char* name) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == nullptr) return nullptr;
    // FARPROC is a generic function pointer; the entry point's real type is known.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
}

}  // namespace

LibrarySearchRestriction restrictLibrarySearch() {
    using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
    using SetDllDirectoryWFunction = BOOL(WINAPI*)(LPCWSTR);
    LibrarySearchRestriction done;
    if (auto setDefault = kernelFunction<SetDefaultDllDirectoriesFunction>("SetDefaultDllDirectories")) {
        done.systemFolderOnly = setDefault(SearchSystem32) != 0;
    }
    if (auto setDllDirectory = kernelFunction<SetDllDirectoryWFunction>("SetDllDirectoryW")) {
        done.currentFolderRemoved = setDllDirectory(L"") != 0;
    }
    return done;
}

}  // namespace tindra::win32
