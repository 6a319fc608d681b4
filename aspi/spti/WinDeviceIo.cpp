/*
 * Implements DeviceIo with Win32 calls: paths open through CreateFileA with shared read and write,
 * control codes go synchronously to DeviceIoControl, and jobs run on detached threads. A failing
 * call hands GetLastError back through `error`, open answering NoDevice and control false.
 */
#include "WinDeviceIo.h"

#include <windows.h>

#include <new>

namespace tindra::spti {

namespace {

// Owned by the new thread once CreateThread succeeds; carries the job and the module reference
// that thread must release.
struct WorkerStart {
    std::function<void()> job;
    HMODULE module = nullptr;
};

DWORD WINAPI workerEntry(LPVOID argument) {
    auto* start = static_cast<WorkerStart*>(argument);
    // Copied out because the record is deleted before the thread ends.
    HMODULE module = start->module;
    start->job();
    delete start;
    // Releasing the reference and exiting in one call keeps the thread from returning into code
    // that may already be unloaded.
    if (module != nullptr) FreeLibraryAndExitThread(module, 0);
    return 0;
}

HANDLE toHandle(DeviceHandle device) { return reinterpret_cast<HANDLE>(device); }

}  // namespace

DeviceHandle WinDeviceIo::open(const std::string& path, DeviceAccess access, std::uint32_t& error) {
    // A zero access mask opens the device without read or write rights.
    const DWORD desired = access == DeviceAccess::ReadWrite ? GENERIC_READ | GENERIC_WRITE : 0;
    HANDLE handle = CreateFileA(path.c_str(), desired, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return NoDevice;
    }
    return reinterpret_cast<DeviceHandle>(handle);
}

bool WinDeviceIo::control(DeviceHandle device, std::uint32_t code, void* in, std::uint32_t inSize,
                          void* out, std::uint32_t outSize, std::uint32_t& returned,
                          std::uint32_t& error) {
    DWORD bytes = 0;
    const BOOL ok = DeviceIoControl(toHandle(device), code, in, inSize, out, outSize, &bytes, nullptr);
    returned = bytes;
    if (!ok) {
        error = GetLastError();
        return false;
    }
    return true;
}

void WinDeviceIo::close(DeviceHandle device) { CloseHandle(toHandle(device)); }

bool WinDeviceIo::startWorker(std::function<void()> job) {
    auto* start = new (std::nothrow) WorkerStart{std::move(job), nullptr};
    if (start == nullptr) return false;
    // On failure the module stays null and the thread runs without a reference.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&workerEntry), &start->module);
    HANDLE thread = CreateThread(nullptr, 0, workerEntry, start, 0, nullptr);
    if (thread == nullptr) {
        if (start->module != nullptr) FreeLibrary(start->module);
        delete start;
        return false;
    }
    // Only the handle is closed; the thread keeps running.
    CloseHandle(thread);
    return true;
}

}  // namespace tindra::spti
