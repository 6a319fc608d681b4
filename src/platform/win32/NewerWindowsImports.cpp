// The Windows and C runtime functions newer than Windows 2000 that the program, its layers or the
// toolchain's runtime (the thread library, the C++ library) call. Each is defined here under the name of its
// import slot, so the linker takes this definition and the binary imports nothing newer than
// Windows 2000: the real function is looked up at run time and, where it is missing, a fallback
// does the same job. Linked into every Windows binary we ship (tindra_newer_windows_imports).
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "platform/win32/NewerWindowsImports.h"
#include "platform/win32/TickWidening.h"

namespace {

// Marks an entry point that was looked up and is missing.
char missingEntry;

// The entry point `name` of the system library `library`, looked up once; nullptr when this
// Windows lacks it.
template <typename Function>
Function systemEntry(std::atomic<void*>& cache, const char* library, const char* name) {
    void* entry = cache.load(std::memory_order_acquire);
    if (entry == nullptr) {
        HMODULE module = GetModuleHandleA(library);
        FARPROC found = module != nullptr ? GetProcAddress(module, name) : nullptr;
        // FARPROC is a generic function pointer; the entry point's real type is known.
        entry = found != nullptr ? reinterpret_cast<void*>(found) : static_cast<void*>(&missingEntry);
        cache.store(entry, std::memory_order_release);
    }
    return entry == &missingEntry ? nullptr : reinterpret_cast<Function>(entry);
}

template <typename Function>
Function kernelEntry(std::atomic<void*>& cache, const char* name) {
    return systemEntry<Function>(cache, "kernel32.dll", name);
}

// GetTickCount64 (Vista): GetTickCount widened, shared by every thread that reads the clock.
std::atomic<std::uint64_t> lastTick{0};
std::atomic<void*> tickCount64Entry{nullptr};
ULONGLONG WINAPI tickCount64() {
    if (auto real = kernelEntry<ULONGLONG(WINAPI*)()>(tickCount64Entry, "GetTickCount64")) return real();
    const std::uint32_t reading = GetTickCount();
    std::uint64_t last = lastTick.load();
    std::uint64_t widened = tindra::win32::widenTickCount(last, reading);
    // Another thread may have stored a later reading meanwhile: widen against that one.
    while (widened != last && !lastTick.compare_exchange_weak(last, widened)) {
        widened = tindra::win32::widenTickCount(last, reading);
    }
    return widened;
}

// AddVectoredExceptionHandler and RemoveVectoredExceptionHandler (XP): without them the thread
// library's handler (it names threads for a debugger) is simply not installed.
std::atomic<void*> addHandlerEntry{nullptr};
PVOID WINAPI addVectoredExceptionHandler(ULONG first, PVECTORED_EXCEPTION_HANDLER handler) {
    using Function = PVOID(WINAPI*)(ULONG, PVECTORED_EXCEPTION_HANDLER);
    if (auto real = kernelEntry<Function>(addHandlerEntry, "AddVectoredExceptionHandler")) return real(first, handler);
    return nullptr;
}

std::atomic<void*> removeHandlerEntry{nullptr};
ULONG WINAPI removeVectoredExceptionHandler(PVOID handle) {
    using Function = ULONG(WINAPI*)(PVOID);
    if (auto real = kernelEntry<Function>(removeHandlerEntry, "RemoveVectoredExceptionHandler")) return real(handle);
    return 0;
}

// GetModuleHandleExA and GetModuleHandleExW (XP): the module that holds an address is the base of
// its allocation; unless the caller says otherwise, its reference count goes up as with LoadLibrary.
HMODULE moduleOfAddress(const void* address) {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(address, &region, sizeof region) == 0) return nullptr;
    return static_cast<HMODULE>(region.AllocationBase);
}

BOOL holdModule(DWORD flags, HMODULE module, HMODULE* result) {
    *result = nullptr;
    if (module == nullptr) return FALSE;
    if ((flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) == 0) {
        wchar_t path[MAX_PATH];
        const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH || LoadLibraryW(path) != module) return FALSE;
    }
    *result = module;
    return TRUE;
}

// GetModuleHandleExA or GetModuleHandleExW (`Char` says which), or their fallback.
template <typename Char>
BOOL moduleHandleEx(std::atomic<void*>& cache, const char* entryName, HMODULE(WINAPI* byName)(const Char*),
                    DWORD flags, const Char* name, HMODULE* result) {
    using Function = BOOL(WINAPI*)(DWORD, const Char*, HMODULE*);
    if (auto real = kernelEntry<Function>(cache, entryName)) return real(flags, name, result);
    if (result == nullptr) return FALSE;
    const bool byAddress = (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) != 0;
    return holdModule(flags, byAddress ? moduleOfAddress(name) : byName(name), result);
}

std::atomic<void*> moduleHandleExAEntry{nullptr};
BOOL WINAPI getModuleHandleExA(DWORD flags, LPCSTR name, HMODULE* result) {
    return moduleHandleEx<char>(moduleHandleExAEntry, "GetModuleHandleExA", &GetModuleHandleA, flags, name, result);
}

std::atomic<void*> moduleHandleExWEntry{nullptr};
BOOL WINAPI getModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* result) {
    return moduleHandleEx<wchar_t>(moduleHandleExWEntry, "GetModuleHandleExW", &GetModuleHandleW, flags, name, result);
}

// _fstat64 of the C runtime (msvcrt.dll from XP on).
std::atomic<void*> fstat64Entry{nullptr};
int __cdecl runtimeFstat64(int descriptor, struct _stat64* status) {
    using Function = int(__cdecl*)(int, struct _stat64*);
    if (auto real = systemEntry<Function>(fstat64Entry, "msvcrt.dll", "_fstat64")) return real(descriptor, status);
    return tindra::win32::fstat64ThroughFstati64(descriptor, status);
}

}  // namespace

namespace tindra::win32 {

int fstat64ThroughFstati64(int descriptor, struct _stat64* status) {
    struct _stati64 narrow {};
    const int result = _fstati64(descriptor, &narrow);
    if (result != 0) return result;
    *status = {};
    status->st_dev = narrow.st_dev;
    status->st_ino = narrow.st_ino;
    status->st_mode = narrow.st_mode;
    status->st_nlink = narrow.st_nlink;
    status->st_uid = narrow.st_uid;
    status->st_gid = narrow.st_gid;
    status->st_rdev = narrow.st_rdev;
    status->st_size = narrow.st_size;
    // The 32-bit times count seconds from 1970 as the 64-bit ones do, until 2038.
    status->st_atime = static_cast<std::uint32_t>(narrow.st_atime);
    status->st_mtime = static_cast<std::uint32_t>(narrow.st_mtime);
    status->st_ctime = static_cast<std::uint32_t>(narrow.st_ctime);
    return 0;
}

}  // namespace tindra::win32

// The import slots: what a call through the slot of the same name reaches (32-bit stdcall names).
extern "C" {
void* tickCount64Slot __asm__("__imp__GetTickCount64@0") = reinterpret_cast<void*>(&tickCount64);
void* addHandlerSlot __asm__("__imp__AddVectoredExceptionHandler@8") = reinterpret_cast<void*>(&addVectoredExceptionHandler);
void* removeHandlerSlot __asm__("__imp__RemoveVectoredExceptionHandler@4") =
    reinterpret_cast<void*>(&removeVectoredExceptionHandler);
void* moduleHandleExASlot __asm__("__imp__GetModuleHandleExA@12") = reinterpret_cast<void*>(&getModuleHandleExA);
void* moduleHandleExWSlot __asm__("__imp__GetModuleHandleExW@12") = reinterpret_cast<void*>(&getModuleHandleExW);
void* fstat64Slot __asm__("__imp___fstat64") = reinterpret_cast<void*>(&runtimeFstat64);
}
