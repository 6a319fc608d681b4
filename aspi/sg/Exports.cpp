// The two entry points of the layer, the only symbols it exports.
#include <cstdint>

#include "SgDevices.h"
#include "SgLayer.h"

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

}
