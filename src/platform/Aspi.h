// The two entry points of a loaded ASPI layer. Destroying the object unloads the layer.
#pragma once

#include <cstdint>

namespace tindra {

class Aspi {
public:
    virtual ~Aspi() = default;
    // GetASPI32SupportInfo: bits 0..7 the host adapter count, bits 8..15 the status.
    virtual std::uint32_t getSupportInfo() = 0;
    // SendASPI32Command with the address of one request record.
    virtual std::uint32_t sendCommand(void* request) = 0;
};

}  // namespace tindra
