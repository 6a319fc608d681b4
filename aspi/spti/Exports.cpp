// The entry points of wnaspi32.dll, exported undecorated (wnaspi32.def) with the C calling
// convention: the two of ASPI and the optional one that holds a drive for this program. One layer
// serves the process; it discovers the drives on the first call.
#include <windows.h>

#include <type_traits>

#include "SptiLayer.h"
#include "WinDeviceIo.h"
#include "layer/DriveHold.h"

namespace {

tindra::spti::SptiLayer& layer() {
    static tindra::spti::WinDeviceIo io;
    static tindra::spti::SptiLayer instance(io);
    return instance;
}

}  // namespace

extern "C" DWORD __cdecl GetASPI32SupportInfo(void) { return layer().getSupportInfo(); }

extern "C" DWORD __cdecl SendASPI32Command(void* request) { return layer().sendCommand(request); }

extern "C" std::uint32_t __cdecl TindraHoldDrive(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun,
                                                 std::uint32_t hold, char* text, std::uint32_t textSize) {
    return layer().holdDrive(adapter, target, lun, hold, text, textSize);
}

static_assert(std::is_same_v<decltype(&TindraHoldDrive), tindra::aspi::HoldDriveFunction>);
