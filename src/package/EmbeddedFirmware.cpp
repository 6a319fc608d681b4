// Placeholder slot until the firmware sets are embedded by the build.
#include "package/FirmwareSlot.h"

namespace tindra {

namespace {
FirmwareSlot emptySlot{{'[', '[', '[', '-', '-', '>'}, {}, 0, 0, 0, 0, {}, {}};
}

const FirmwareSlot& compiledInFirmware() { return emptySlot; }
std::string buildPackageSignature() { return std::string(14, ' '); }

}  // namespace tindra
