/*
 * Windows side of the platform seam: finds the library's own module from the address of a local
 * function and reads its path. It also starts a detached thread that holds its own reference to
 * the library and drops it only as the thread exits, and reads environment variables into a fixed
 * buffer.
 */
#include <windows.h>

#include <memory>
#include <utility>

#include "OwnModule.h"

namespace tindra::sim {
namespace {
void anchor() {}

// With flags 0 the lookup adds a reference that the caller must release; with UNCHANGED_REFCOUNT
// it adds none. The result is null when the lookup fails.
HMODULE ownModule(DWORD extraFlags) {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | extraFlags, reinterpret_cast<LPCSTR>(&anchor),
                       &module);
    return module;
}

struct LayerThreadStart {
    std::function<void()> body;
    HMODULE module;  // the thread's own reference to the library, or null
};

DWORD WINAPI layerThread(void* parameter) {
    HMODULE module = nullptr;
    {
        // The start record is freed at the end of this block, because FreeLibraryAndExitThread
        // never returns.
        std::unique_ptr<LayerThreadStart> start(static_cast<LayerThreadStart*>(parameter));
        module = start->module;
        start->body();
    }
    // The code of this function may go away with the reference: the system releases both at once.
    if (module != nullptr) FreeLibraryAndExitThread(module, 0);
    return 0;
}
}  // namespace

std::string ownModulePath() {
    HMODULE module = ownModule(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT);
    if (module == nullptr) return {};
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    // A length of MAX_PATH or more means the path was cut short, so it counts as not found.
    if (length == 0 || length >= MAX_PATH) return {};
    return std::string(path, length);
}

void startLayerThread(std::function<void()> body) {
    auto start = std::make_unique<LayerThreadStart>(LayerThreadStart{std::move(body), ownModule(0)});
    HANDLE thread = CreateThread(nullptr, 0, &layerThread, start.get(), 0, nullptr);
    // With no thread, nothing would release the reference that ownModule(0) took, so it is dropped
    // here and body never runs.
    if (thread == nullptr) {
        if (start->module != nullptr) FreeLibrary(start->module);
        return;
    }
    start.release();
    CloseHandle(thread);
}

std::optional<std::string> environmentValue(const char* name) {
    char value[4096] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    // Zero means the variable is unset; a length at or above the buffer size means the value does
    // not fit, so a long value is reported as absent.
    if (length == 0 || length >= sizeof value) return std::nullopt;
    return std::string(value, length);
}

}  // namespace tindra::sim
