#include "LhaArchive.h"

#include <algorithm>

namespace tindra::packtools {

namespace {

void putLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::uint16_t lhaCrc16(std::span<const std::uint8_t> data) {
    std::uint16_t crc = 0;
    for (const std::uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<std::uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

std::vector<std::uint8_t> lhaArchive(const std::string& method, const std::string& name,
                                     std::span<const std::uint8_t> compressed, std::span<const std::uint8_t> original,
                                     int headerLevel) {
    // Size, checksum, method, packed size, original size, DOS time, attribute, level, name length,
    // name, CRC-16; level 1 adds the OS byte and the size of the next extended header (0: none).
    // The size and the checksum cover everything from the method on.
    std::vector<std::uint8_t> header;
    header.insert(header.end(), method.begin(), method.end());
    putLittleEndian(header, static_cast<std::uint32_t>(compressed.size()), 4);
    putLittleEndian(header, static_cast<std::uint32_t>(original.size()), 4);
    putLittleEndian(header, 0x5A210000u, 4);  // 2025-01-01 00:00
    header.push_back(0x20);                   // archive attribute
    header.push_back(headerLevel == 1 ? 1 : 0);
    header.push_back(static_cast<std::uint8_t>(name.size()));
    header.insert(header.end(), name.begin(), name.end());
    putLittleEndian(header, lhaCrc16(original), 2);
    if (headerLevel == 1) {
        header.push_back('U');
        putLittleEndian(header, 0, 2);
    }

    std::uint8_t sum = 0;
    for (const std::uint8_t b : header) sum = static_cast<std::uint8_t>(sum + b);
    std::vector<std::uint8_t> archive(2 + header.size());
    archive[0] = static_cast<std::uint8_t>(header.size());
    archive[1] = sum;
    std::copy(header.begin(), header.end(), archive.begin() + 2);
    archive.insert(archive.end(), compressed.begin(), compressed.end());
    archive.push_back(0);  // end of archive
    return archive;
}

}  // namespace tindra::packtools
