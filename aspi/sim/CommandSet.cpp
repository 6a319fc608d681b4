/*
 * Holds the emulated drive's command table and the two lookups over it. findCommand returns the
 * first entry whose opcode matches byte 0 of a block and, where the entry names them, bytes 1 and
 * 2 as well; commandDataDirection reads the direction from that entry. LengthField::read gives the
 * data length an entry describes, either from big-endian bytes of the block or as a fixed number.
 */
#include "CommandSet.h"

#include <iterator>

#include "EmulatedDrive.h"
#include "layer/AspiRecords.h"

namespace tindra::sim {
namespace {

// Turns a list of byte positions into a namedBytes mask, e.g. {0, 4} sets bits 0 and 4, giving
// 0x0011; positions must stay below 16 to fit the 16-bit mask.
constexpr std::uint16_t bytes(std::initializer_list<int> named) {
    std::uint16_t mask = 0;
    for (const int byte : named) mask = static_cast<std::uint16_t>(mask | (1u << byte));
    return mask;
}

constexpr std::uint8_t In = aspi::SRB_DIR_IN;
constexpr std::uint8_t Out = aspi::SRB_DIR_OUT;
constexpr std::uint8_t None = 0;

}  // namespace

// The handlers are the drive's own; the table is the one place that names them.
struct CommandTable {
    using D = EmulatedDrive;
    // Order matters, because findCommand stops at the first match: an entry with AnyByte in byte 1
    // or 2 would shadow later entries of the same opcode, so every 0xF3 entry names both bytes.
    static constexpr CommandEntry entries[] = {
        {"TEST UNIT READY", 0x00, AnyByte, AnyByte, None, {0, 0, 0}, bytes({0}), 5, &D::testUnitReady},
        {"REQUEST SENSE", 0x03, AnyByte, AnyByte, In, {4, 1, 0}, bytes({0, 4}), 5, &D::requestSense},
        {"INQUIRY", 0x12, AnyByte, AnyByte, In, {3, 2, 0}, bytes({0, 1, 2, 3, 4}), 5, &D::inquiry},
        {"WRITE BUFFER", 0x3B, AnyByte, AnyByte, Out, {7, 2, 0}, bytes({0, 1, 2, 3, 4, 5, 7, 8, 9}), 9,
         &D::writeBuffer},
        {"read vendor information", 0xF3, 0x0E, 0x02, In, {0, 0, PageSize}, bytes({0, 1, 2}), 11,
         &D::readVendorInfo},
        {"probe", 0xF3, 0x0F, 0x00, In, {7, 2, 0}, bytes({0, 1, 7, 8}), 11, &D::probe},
        {"write page", 0xF3, 0x0F, 0x01, Out, {7, 2, 0}, bytes({0, 1, 2, 5, 6, 7, 8}), 11, &D::writePage},
        {"read page", 0xF3, 0x0F, 0x02, In, {7, 2, 0}, bytes({0, 1, 2, 5, 6, 7, 8}), 11, &D::readPage},
        {"commit", 0xF3, 0x0F, 0x80, None, {0, 0, 0}, bytes({0, 1, 2, 3}), 11, &D::commitCommand},
        {"write block", 0xF3, 0x0F, 0x82, Out, {8, 2, 0}, bytes({0, 1, 2, 4, 5, 6, 7, 8, 9}), 11, &D::writeBlock},
    };
};

// Bytes past the end of a short block count as zero: a 2-byte field at offset 7 reads 0 from a
// 6-byte block, and bytes 07 00 at offsets 7 and 8 of a 10-byte block read as 0x0700, which is
// 1792.
std::uint32_t LengthField::read(std::span<const std::uint8_t> cdb) const {
    if (size == 0) return fixed;
    std::uint32_t value = 0;
    for (std::size_t i = offset; i < std::size_t{offset} + size; ++i) {
        value = (value << 8) | (i < cdb.size() ? cdb[i] : 0);
    }
    return value;
}

// An empty block matches nothing, and a group or function byte the block is too short to hold
// matches only an AnyByte entry.
const CommandEntry* findCommand(std::span<const std::uint8_t> cdb) {
    if (cdb.empty()) return nullptr;
    const auto byteMatches = [&cdb](int wanted, std::size_t at) {
        return wanted == AnyByte || (at < cdb.size() && cdb[at] == wanted);
    };
    for (const CommandEntry& entry : CommandTable::entries) {
        if (entry.opcode == cdb[0] && byteMatches(entry.group, 1) && byteMatches(entry.function, 2)) return &entry;
    }
    return nullptr;
}

std::uint8_t commandDataDirection(std::span<const std::uint8_t> cdb) {
    const CommandEntry* entry = findCommand(cdb);
    return entry != nullptr ? entry->direction : In;
}

}  // namespace tindra::sim
