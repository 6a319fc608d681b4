#include "platform/win32/Win32AspiLibrary.h"

namespace tindra::win32 {

namespace {

// GetProcAddress hands back a generic function pointer; the entry point's real type is known.
template <typename Entry>
Entry entryPoint(HMODULE module, const char* name) {
    return reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The layer is the file at the given path and no other: not a copy beside the program, in the
// system folder or along the search path. A full path is never searched for, so where that file
// does not exist the load fails and no drive is found. Its own dependencies come from its folder.
HMODULE loadLibrary(const std::string& path) {
    return LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

std::unique_ptr<Aspi> Win32AspiLibrary::load(const std::string& path) {
    HMODULE module = loadLibrary(path);
    if (module == nullptr) return nullptr;
    auto getSupportInfo = entryPoint<GetSupportInfoEntry>(module, "GetASPI32SupportInfo");
    auto sendCommand = entryPoint<SendCommandEntry>(module, "SendASPI32Command");
    if (getSupportInfo == nullptr || sendCommand == nullptr) {
        FreeLibrary(module);
        return nullptr;
    }
    return std::unique_ptr<Aspi>(new Win32AspiLibrary(module, getSupportInfo, sendCommand));
}

Win32AspiLibrary::~Win32AspiLibrary() { FreeLibrary(module_); }

std::uint32_t Win32AspiLibrary::getSupportInfo() { return getSupportInfo_(); }

std::uint32_t Win32AspiLibrary::sendCommand(void* request) { return sendCommand_(request); }

}  // namespace tindra::win32
