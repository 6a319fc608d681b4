// The entry points of the layer, the only symbols it exports: the two of ASPI and the hold of a drive.
#include <cstdint>

#include "SgDevices.h"
#include "SgLayer.h"
#include "layer/DriveHold.h"

namespace {

tindra::sg::SgLayer& layer() {
    // Built on first use; unloading the library ends its thread and closes the nodes.
    static tindra::sg::LinuxSgDevices devices;
    static tindra::sg::SgLayer instance(devices, {});
    return instance;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) std::uint32_t GetASPI32SupportInfo() { return layer().getSupportInfo(); }

__attribute__((visibility("default"))) std::uint32_t SendASPI32Command(void* request) {
    return layer().sendCommand(request);
}

__attribute__((visibility("default"))) std::uint32_t TindraHoldDrive(std::uint8_t adapter, std::uint8_t target,
                                                                     std::uint8_t lun, std::uint32_t hold, char* text,
                                                                     std::uint32_t textSize) {
    const tindra::DriveHoldAnswer answer = layer().holdDrive(adapter, target, lun, hold != 0);
    tindra::aspi::copyHoldText(answer.text, text, textSize);
    return answer.code;
}

}
