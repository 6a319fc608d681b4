#include "platform/win32/Win32AspiLibrary.h"

namespace tindra::win32 {

namespace {

// GetProcAddress hands back a generic function pointer; the entry point's real type is known.
template <typename Entry>
Entry entryPoint(HMODULE module, const char* name) {
    return reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

std::unique_ptr<Aspi> Win32AspiLibrary::load(const std::string& path) {
    // The altered search path lets the layer's own dependencies come from its folder.
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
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
