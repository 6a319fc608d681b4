// The lookup of a canonical code, one for each of the three alphabets of a block.
#pragma once

#include <cstdint>
#include <span>

#include "package/Lh4Format.h"
#include "package/lh4/BitReader.h"

namespace tindra::lh4 {

// An entry of the lookup, indexed by the next indexBits bits of the stream:
//   bits 0..4    bits the code takes (0..16; 0 for the one symbol of an alphabet sent as one)
//   bit  15      a link: the code is longer than the index; bits 16..31 then give where its
//                sub-table starts, indexed by the subBits bits after the index
//   bits 16..31  the symbol
// Sub-table entries hold symbols only, with the code's whole length.
struct CodeEntry {
    static constexpr std::uint32_t LengthMask = 31;
    static constexpr std::uint32_t Link = 1u << 15;
    static constexpr unsigned ValueShift = 16;

    static constexpr std::uint32_t symbol(unsigned symbol, unsigned length) { return (symbol << ValueShift) | length; }
    static constexpr std::uint32_t link(unsigned subTableStart) { return (subTableStart << ValueShift) | Link; }
};
static_assert(MaxCodeLength <= CodeEntry::LengthMask);

// A code of an alphabet of Size symbols, indexed by up to TableBits bits. A complete code puts its
// codes longer than the index two or more to a prefix, so there are at most Size / 2 sub-tables,
// each of 2^(16 - TableBits) entries at most.
template <unsigned Size, unsigned TableBits>
struct CodeTable {
    static constexpr unsigned Capacity = (1u << TableBits) + (Size / 2) * (1u << (MaxCodeLength - TableBits));
    static_assert(TableBits < MaxCodeLength && Capacity < (1u << (32 - CodeEntry::ValueShift)));

    std::uint32_t entries[Capacity];
    unsigned indexBits = 1;
    unsigned subBits = 0;  // bits after the index that a sub-table takes
};

// Why lengths did not give a code: the kinds of failure the format's table builder reports for
// them ("Bad table (n)"), each once, in the order it meets them. None when they gave one.
struct TableFailures {
    int kinds[2] = {};  // the builder meets two kinds at most: an empty prefix (2), no more nodes (3)
    unsigned count = 0;

    bool any() const { return count != 0; }
    void add(int kind) {
        if (count < 2) kinds[count++] = kind;
    }
};

// Builds the lookup of the canonical code of lengths (lengths[s] bits for symbol s, 0 = none).
// Codes are handed out in the order of length, then symbol; once the code space is full the
// remaining symbols get none, as do lengths above 16. Lengths that leave part of the space empty
// build nothing and give the failures.
TableFailures buildCodeTable(std::span<const std::uint8_t> lengths, unsigned tableBits, std::span<std::uint32_t> entries,
                             unsigned& indexBits, unsigned& subBits);

template <unsigned Size, unsigned TableBits>
TableFailures buildCodeTable(const std::uint8_t (&lengths)[Size], CodeTable<Size, TableBits>& table) {
    return buildCodeTable(lengths, TableBits, table.entries, table.indexBits, table.subBits);
}

// An alphabet sent as one symbol: every code is 0 bits long and decodes to it.
template <unsigned Size, unsigned TableBits>
void setSingleSymbol(CodeTable<Size, TableBits>& table, unsigned symbol) {
    table.indexBits = 1;
    table.subBits = 0;
    table.entries[0] = table.entries[1] = CodeEntry::symbol(symbol, 0);
}

// Takes the next symbol of a code; the buffer must hold 16 bits.
template <unsigned Size, unsigned TableBits>
inline unsigned readSymbol(BitReader& bits, const CodeTable<Size, TableBits>& table) {
    std::uint32_t entry = table.entries[bits.peek(table.indexBits)];
    if (entry & CodeEntry::Link) [[unlikely]] {
        const unsigned sub = bits.peek(table.indexBits + table.subBits) & ((1u << table.subBits) - 1);
        entry = table.entries[(entry >> CodeEntry::ValueShift) + sub];
    }
    bits.skip(entry & CodeEntry::LengthMask);
    return entry >> CodeEntry::ValueShift;
}

}  // namespace tindra::lh4
