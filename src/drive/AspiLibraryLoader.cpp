// Locating and loading the ASPI layer, and reading its support word (initAspi).
#include <string>

#include "Program.h"
#include "drive/Command.h"

namespace tindra {

namespace {

// Windows 95, 98, Me and NT 4.0 (all major version 4) keep the layer in the system directory;
// every other version loads the copy in the current directory. The current directory comes back
// absolute, so the loader never searches for the library by its bare name.
std::string aspiLibraryPath(System& system) {
    const WindowsVersion version = system.windowsVersion();
    const std::string directory = version.major == 4 ? system.systemDirectory() : system.currentDirectory();
    return system.pathInDirectory(directory, system.aspiLibraryName());
}

}  // namespace

bool initAspi(Program& program) {
    DriveState& drive = program.drive;
    drive.AspiLibrary = program.system.loadAspi(aspiLibraryPath(program.system));
    // A library that cannot be loaded or lacks an entry point: no drives, as with no adapters.
    if (!drive.AspiLibrary) return false;

    const std::uint32_t supportWord = drive.AspiLibrary->getSupportInfo();
    const auto adapterCount = static_cast<std::uint8_t>(supportWord & 0xFFu);
    const auto status = static_cast<std::uint8_t>((supportWord >> 8) & 0xFFu);
    if (adapterCount == 0) return false;
    if (status != aspi::SS_COMP) return false;

    if (!inquireHostAdapters(program, adapterCount)) return false;
    return scanTargets(program, adapterCount);
}

}  // namespace tindra
