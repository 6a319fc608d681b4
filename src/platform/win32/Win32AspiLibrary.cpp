#include "platform/win32/Win32AspiLibrary.h"

namespace tindra::win32 {

namespace {

// GetProcAddress hands back a generic function pointer; the entry point's real type is known.
template <typename Entry>
Entry entryPoint(HMODULE module, const char* name) {
    return reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The layer in the current directory is loaded by the relative name ".\\wnaspi32.dll": the file
// there and nowhere else, and where the system brings a layer of its own under that name (Wine
// does), that one. Anywhere else the full path is loaded with the altered search path, so the
// layer's own dependencies come from its folder.
HMODULE loadLibrary(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    if (separator != std::string::npos) {
        char current[MAX_PATH + 1] = {};
        const DWORD length = GetCurrentDirectoryA(sizeof current, current);
        const std::string folder = path.substr(0, separator);
        if (length > 0 && length < sizeof current && lstrcmpiA(folder.c_str(), current) == 0) {
            const std::string relative = ".\\" + path.substr(separator + 1);
            return LoadLibraryExA(relative.c_str(), nullptr, 0);
        }
    }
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
