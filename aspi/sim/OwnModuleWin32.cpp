#include <windows.h>

#include "OwnModule.h"

namespace tindra::sim {
namespace {
void anchor() {}

HMODULE ownModule(DWORD extraFlags) {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | extraFlags, reinterpret_cast<LPCSTR>(&anchor),
                       &module);
    return module;
}
}  // namespace

std::string ownModulePath() {
    HMODULE module = ownModule(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT);
    if (module == nullptr) return {};
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return std::string(path, length);
}

void pinOwnModule() { ownModule(GET_MODULE_HANDLE_EX_FLAG_PIN); }

std::optional<std::string> environmentValue(const char* name) {
    char value[4096] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    if (length == 0 || length >= sizeof value) return std::nullopt;
    return std::string(value, length);
}

}  // namespace tindra::sim
