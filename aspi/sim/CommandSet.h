// The emulated drive's command set, described once: which command blocks it knows, which way their
// data goes, where a block gives its data length, which bytes it may set and who carries it out.
// The drive validates and runs commands from this table, and the kernel-target handler takes a
// command's data direction from it. It describes the drive as a drive knows itself, independent of
// the program's own command blocks: the emulated drive is what the program is tested against.
#pragma once

#include <cstdint>
#include <span>

namespace tindra::sim {

class EmulatedDrive;
struct CommandBlock;
struct CommandOutcome;

// Carries out a command the drive has validated against its entry; `startMs` is when it starts.
using CommandHandler = CommandOutcome (EmulatedDrive::*)(const CommandBlock& block, std::uint64_t startMs);

// Where a command block gives its data length: `size` big-endian bytes from `offset`, or a fixed
// length when `size` is 0.
struct LengthField {
    std::uint8_t offset = 0;
    std::uint8_t size = 0;
    std::uint32_t fixed = 0;

    std::uint32_t read(std::span<const std::uint8_t> cdb) const;
};

inline constexpr int AnyByte = -1;

struct CommandEntry {
    const char* name;
    std::uint8_t opcode;
    int group;                // byte 1 of the vendor group, or AnyByte
    int function;             // byte 2 of the vendor group, or AnyByte
    std::uint8_t direction;   // SRB_DIR_IN, SRB_DIR_OUT or 0
    LengthField length;
    std::uint16_t namedBytes; // bit i set: byte i of the 12-byte block may be non-zero
    std::uint8_t controlByte; // the control byte: the last byte of the block's own length
    CommandHandler handler;
};

// The entry for a command block (as many bytes as it has, up to 12); nullptr for a block the drive
// does not know.
const CommandEntry* findCommand(std::span<const std::uint8_t> cdb);

// The data direction of a command block of the drive's command set as the drive knows it from the
// block itself (SRB_DIR_OUT, SRB_DIR_IN or 0); a block it does not know counts as reading.
// A data-in command may come with a longer buffer than it asks for: the drive sends what it has.
std::uint8_t commandDataDirection(std::span<const std::uint8_t> cdb);

}  // namespace tindra::sim
