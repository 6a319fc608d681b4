// Table entries that let the symbol loop take a whole literal or match with one lookup.
#pragma once

#include <algorithm>
#include <cstdint>

#include "package/Lh4Format.h"

namespace tindra::lh4 {

// A position entry: distance base in bits 0..11, code length in 12..16, extra bits in 17..20,
// code length plus extra bits in 21..25; a tree node instead carries PositionTreeFlag.
inline constexpr std::uint32_t PositionTreeFlag = 1u << 31;
constexpr std::uint32_t positionEntry(std::uint32_t j, std::uint32_t codeLength) {
    const std::uint32_t extra = j > 1 ? j - 1 : 0;
    const std::uint32_t base = (j > 1 ? (1u << extra) : j) + 1;
    return base | (codeLength << 12) | (extra << 17) | ((codeLength + extra) << 21);
}

// The lookup of a block's position code, indexed by the next indexBits bits of the stream: as many
// as its longest code takes, so that a block of few positions fills few entries; PTTableBits when
// a code is longer, the entries of the longer ones then leading into the tree.
struct PositionEntries {
    std::uint32_t entry[1u << PTTableBits];
    unsigned indexBits = PTTableBits;
};

// A symbol entry, indexed by the next indexBits bits of the stream (see CharacterEntries). Most matches have short
// codes for both the length and the position, so the entry carries the position too when both
// codes fit the index: the loop then consumes code, position code and extra bits with one shift
// and never waits on a second lookup. The general steps read the same entries.
//   bits 0..5    bits the symbol takes: its code, and for a match the position code and extra bits
//                (CTableBits + 11 at most, so bit 5 is 0). x86 shifts by a register count take the
//                count's low 5 or 6 bits themselves, so the loop shifts by the entry as it is and no
//                masking stands between one lookup and the next.
//   bits 6..9    extra position bits (they are the last of the bits the symbol takes)
//   bit  10      a match the loop copies in whole words, not with one blind copy: longer than
//                BlindCopyBytes, or with a distance that may be shorter
//   bit  11      not whole: a match whose position code does not fit beside its length code (or is
//                a tree node), which takes bits 0..5, the position being looked up after it; or,
//                with match length 0, the prefix of codes longer than the index
//   bits 12..19  match length - 1; 0 for a literal and a prefix, as no match is shorter than
//                Threshold
//   bits 20..31  distance base of a match, the byte of a literal, the sub-table of a prefix
// Bytes the symbol loop copies for every literal and short match, whatever its length: the
// bytes beyond it are written again by the symbols that follow. One unaligned vector word on a
// 64-bit target; on the 32-bit one, whose baseline has no vector registers, two 32-bit words (four
// took 3 to 13 % longer on the firmware-like streams).
inline constexpr unsigned BlindCopyBytes = sizeof(void*) >= 8 ? 16 : 8;

struct SymbolEntry {
    static constexpr std::uint32_t TakenMask = 63;
    static constexpr unsigned ExtraShift = 6;
    static constexpr std::uint32_t ExtraMask = 15;
    static constexpr std::uint32_t WideCopy = 1u << 10;
    static constexpr std::uint32_t Elsewhere = 1u << 11;
    static constexpr unsigned LengthShift = 12;
    static constexpr std::uint32_t LengthMask = 255;
    // A literal is a whole entry of match length 0.
    static constexpr std::uint32_t NotLiteral = Elsewhere | (LengthMask << LengthShift);
    static constexpr unsigned ValueShift = 20;
};

// The symbols of a block's character/length alphabet by the length of their code: byLength[l]
// lists the perLength[l] symbols whose code has l bits, in increasing order (list 0 gathers the
// codes of the code-length alphabet that give no length, and is not used). The lengths arrive in
// symbol order, so each symbol is put on its list while they are read: the canonical codes of a
// length then go to its list in turn, and building the tables takes no pass over the whole
// alphabet and no sort.
struct CodeLengthCounts {
    std::uint16_t byLength[MaxCodeLength + 1][NC];
    unsigned perLength[MaxCodeLength + 1] = {};

    void clear() { std::fill_n(perLength, MaxCodeLength + 1, 0u); }
    void add(unsigned symbol, unsigned length) {
        byLength[length][perLength[length]++] = static_cast<std::uint16_t>(symbol);
    }
};

// Whether the counted codes fill the whole 16-bit code space, so that every bit pattern starts a
// code. Symbols handed out after the space is full get no code (the format's builder ignores them
// too); lengths that leave part of the space empty are a failure the format's builder reports.
bool fillsCodeSpace(const CodeLengthCounts& counts);

// The lookups of a block's character/length code. They are indexed by the next indexBits bits of
// the stream: the block's longest code, but at least MinIndexBits (a match entry reads the position
// lookup's index from the bits after the length code) and at most CTableBits. A block of few
// symbols has short codes, so its tables are small and quick to fill; codes longer than the index
// only occur when it has CTableBits.
//   symbol[i]     for the next indexBits bits i, a SymbolEntry
//   longCodes     sub-tables of LongCodeEntries, indexed by the bits after a prefix: symbol <<
//                 LongCodeSymbolShift | code length. A prefix with longer codes holds at least two
//                 of them, so there are at most NC / 2 sub-tables.
inline constexpr unsigned MinIndexBits = 8;
static_assert(MinIndexBits >= PTTableBits && MinIndexBits <= CTableBits);
inline constexpr unsigned LongCodeBits = MaxCodeLength - CTableBits;
inline constexpr unsigned LongCodeEntries = 1u << LongCodeBits;
inline constexpr unsigned LongCodeSymbolShift = 16;
inline constexpr std::uint32_t LongCodeLengthMask = 31;
struct CharacterEntries {
    std::uint32_t symbol[1u << CTableBits];
    std::uint32_t longCodes[NC / 2 * LongCodeEntries];
    // The code length that nearly all symbols have (7/8 of the code space or more), else 0.
    unsigned usualBits;
    // Whether the usual length covers 31/32 of the code space or more.
    bool usualNearlyAll = false;
    unsigned indexBits = CTableBits;
};

// Fills entries from the code lengths listed in counts (for which fillsCodeSpace holds) and the
// block's position entries. Codes are canonical: shorter codes first, equal lengths in increasing
// symbol order.
void buildCharacterEntries(const CodeLengthCounts& counts, const PositionEntries& positions, CharacterEntries& entries);
// The same for an alphabet sent as one symbol, whose code takes no bits; its index has CTableBits.
void buildSingleCharacterEntries(unsigned symbol, const PositionEntries& positions, CharacterEntries& entries);

}  // namespace tindra::lh4
