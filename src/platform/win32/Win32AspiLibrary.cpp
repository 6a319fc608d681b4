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
// does not exist the load fails and no drive is found. What it imports comes from where the
// search was restricted at start (the system folder); never from the layer's folder, which may be
// a current folder others can write to. Windows 9x and NT 4 keep the layer in the system folder
// and load it as they always did.
HMODULE loadLibrary(const std::string& path, AspiSearch search) {
    const DWORD flags = search == AspiSearch::BesideLayer ? LOAD_WITH_ALTERED_SEARCH_PATH : 0;
    return LoadLibraryExA(path.c_str(), nullptr, flags);
}

}  // namespace

std::unique_ptr<Aspi> Win32AspiLibrary::load(const std::string& path, AspiSearch search) {
    HMODULE module = loadLibrary(path, search);
    if (module == nullptr) return nullptr;
    auto getSupportInfo = entryPoint<GetSupportInfoEntry>(module, "GetASPI32SupportInfo");
    auto sendCommand = entryPoint<SendCommandEntry>(module, "SendASPI32Command");
    if (getSupportInfo == nullptr || sendCommand == nullptr) {
        FreeLibrary(module);
        return nullptr;
    }
    auto holdDrive = entryPoint<aspi::HoldDriveFunction>(module, aspi::HoldDriveExportName);
    return std::unique_ptr<Aspi>(new Win32AspiLibrary(module, getSupportInfo, sendCommand, holdDrive));
}

Win32AspiLibrary::~Win32AspiLibrary() { FreeLibrary(module_); }

std::uint32_t Win32AspiLibrary::getSupportInfo() { return getSupportInfo_(); }

std::uint32_t Win32AspiLibrary::sendCommand(void* request) { return sendCommand_(request); }

std::optional<DriveHoldAnswer> Win32AspiLibrary::holdDrive(std::uint8_t adapter, std::uint8_t target,
                                                           std::uint8_t lun, bool hold) {
    if (holdDrive_ == nullptr) return std::nullopt;
    return aspi::callHoldDrive(holdDrive_, adapter, target, lun, hold);
}

}  // namespace tindra::win32
