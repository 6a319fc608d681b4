// The entry points of a loaded ASPI layer. Destroying the object unloads the layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tindra {

// A layer's answer to a hold or a give-back: its code (layer/DriveHold.h) and its line of text.
struct DriveHoldAnswer {
    std::uint32_t code = 0;
    std::string text;
};

class Aspi {
public:
    virtual ~Aspi() = default;
    // GetASPI32SupportInfo: bits 0..7 the host adapter count, bits 8..15 the status.
    virtual std::uint32_t getSupportInfo() = 0;
    // SendASPI32Command with the address of one request record.
    virtual std::uint32_t sendCommand(void* request) = 0;
    // The optional hold entry point of this program's own layers; nothing when the layer has none.
    virtual std::optional<DriveHoldAnswer> holdDrive(std::uint8_t /*adapter*/, std::uint8_t /*target*/,
                                                     std::uint8_t /*lun*/, bool /*hold*/) {
        return std::nullopt;
    }
};

}  // namespace tindra
