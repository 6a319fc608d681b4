// An ASPI layer loaded from a DLL by its full path: the two entry points resolved by name.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "layer/DriveHold.h"
#include "layer/Aspi.h"

namespace tindra::win32 {

// Where the libraries the layer imports are looked for.
enum class AspiSearch {
    Restricted,   // the program's search, restricted to the system folder at start
    BesideLayer,  // the layer's own folder first (LOAD_WITH_ALTERED_SEARCH_PATH): Windows 9x and NT 4
};

class Win32AspiLibrary final : public Aspi {
public:
    // nullptr when the library cannot be loaded or lacks one of the two entry points.
    static std::unique_ptr<Aspi> load(const std::string& path, AspiSearch search);
    ~Win32AspiLibrary() override;
    Win32AspiLibrary(const Win32AspiLibrary&) = delete;
    Win32AspiLibrary& operator=(const Win32AspiLibrary&) = delete;

    std::uint32_t getSupportInfo() override;
    std::uint32_t sendCommand(void* request) override;
    std::optional<DriveHoldAnswer> holdDrive(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun,
                                             bool hold) override;

private:
    // The published interface: both entry points use the C calling convention.
    using GetSupportInfoEntry = DWORD(__cdecl*)(void);
    using SendCommandEntry = DWORD(__cdecl*)(void*);

    Win32AspiLibrary(HMODULE module, GetSupportInfoEntry supportInfoEntry, SendCommandEntry sendCommandEntry,
                     aspi::HoldDriveFunction holdDriveEntry)
        : module_(module),
          getSupportInfo_(supportInfoEntry),
          sendCommand_(sendCommandEntry),
          holdDrive_(holdDriveEntry) {}

    HMODULE module_;
    GetSupportInfoEntry getSupportInfo_;
    SendCommandEntry sendCommand_;
    aspi::HoldDriveFunction holdDrive_;  // optional: only this program's own layers have it
};

}  // namespace tindra::win32
