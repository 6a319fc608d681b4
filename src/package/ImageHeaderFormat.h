// The 20-byte ImageHeader: revision, start, length, block size, boot area and time-out, big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "package/BigEndian.h"
#include "package/FirmwareSlot.h"

namespace tindra {

inline constexpr std::size_t TransferBufferCapacity = 65536;

struct ImageHeaderFields {
    std::string revision;  // bytes 0..3, ended by the first zero byte
    std::uint32_t startOffset = 0;
    std::uint32_t length = 0;
    std::uint32_t blockSize = 0;
    std::uint32_t bootAreaOffset = 0;
    std::uint32_t timeoutSeconds = 0;
};

inline ImageHeaderFields decodeImageHeaderFields(const std::uint8_t* header) {
    ImageHeaderFields fields;
    for (std::size_t i = 0; i < 4 && header[i] != 0; ++i) fields.revision += static_cast<char>(header[i]);
    fields.startOffset = readBigEndian16(header + 5);
    fields.length = readBigEndian32(header + 7);
    fields.blockSize = readBigEndian16(header + 11);
    fields.bootAreaOffset = readBigEndian32(header + 13);
    fields.timeoutSeconds = readBigEndian16(header + 18);
    return fields;
}

// A block and the zero byte copied behind it must fit TransferBuffer, and the uploaded range the
// image; a profile that breaks either cannot be uploaded.
inline bool headerFieldsUsable(std::uint32_t startOffset, std::uint32_t length, std::uint32_t blockSize) {
    return blockSize > 0 && std::uint64_t{blockSize} + 1 <= TransferBufferCapacity &&
           std::uint64_t{startOffset} + length <= FirmwareImageSize;
}

}  // namespace tindra
