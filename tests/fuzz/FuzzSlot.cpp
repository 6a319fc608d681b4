// The fuzz programs carry no compiled-in firmware set: a zero slot and the VKM-310 signature stand
// in for it.
#include <cstring>
#include <memory>
#include <string>

#include "package/FirmwareSlot.h"

namespace tindra {

const FirmwareSlot& compiledInFirmware() {
    static const auto slot = [] {
        auto zero = std::make_unique<FirmwareSlot>();
        std::memset(zero.get(), 0, sizeof(FirmwareSlot));
        return zero;
    }();
    return *slot;
}
std::string buildPackageSignature() { return "NRL VKM310 KV "; }

}  // namespace tindra
