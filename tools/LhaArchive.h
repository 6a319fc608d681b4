// One-entry LHA archives around a bare compressed stream, so that other LHA decoders can read our
// streams (level-0 or level-1 header, CRC-16 of the original data).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tindra::packtools {

// The CRC-16 of LHA archives (polynomial 0xA001 reflected, initial value 0).
std::uint16_t lhaCrc16(std::span<const std::uint8_t> data);

// method is the five-character method name, e.g. "-lh4-"; headerLevel is 0 or 1 (a level-1
// header carries an OS byte and an empty chain of extended headers).
std::vector<std::uint8_t> lhaArchive(const std::string& method, const std::string& name,
                                     std::span<const std::uint8_t> compressed, std::span<const std::uint8_t> original,
                                     int headerLevel = 0);

}  // namespace tindra::packtools
