// The two entry points of wnaspi32.dll, exported undecorated (wnaspi32.def) with the C calling
// convention. One layer serves the process; it discovers the drives on the first call.
#include <windows.h>

#include "SptiLayer.h"
#include "WinDeviceIo.h"

namespace {

tindra::spti::SptiLayer& layer() {
    static tindra::spti::WinDeviceIo io;
    static tindra::spti::SptiLayer instance(io);
    return instance;
}

}  // namespace

extern "C" DWORD __cdecl GetASPI32SupportInfo(void) { return layer().getSupportInfo(); }

extern "C" DWORD __cdecl SendASPI32Command(void* request) { return layer().sendCommand(request); }
