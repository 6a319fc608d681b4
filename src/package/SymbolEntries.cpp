#include "package/SymbolEntries.h"

#include <algorithm>

namespace tindra::lh4 {

namespace {

// Every code of a complete set, widened to the longest code length, fills this many slots.
constexpr std::uint32_t CodeSpace = 1u << MaxCodeLength;

std::uint32_t literalEntry(unsigned byte, unsigned codeLength) {
    return codeLength | SymbolEntry::Literal | (byte << SymbolEntry::ValueShift);
}

// A match whose length code takes codeLength of the index bits; the position code, if it fits in
// the rest, is read from the bits that follow it in the index.
std::uint32_t matchEntry(unsigned index, unsigned indexBits, unsigned symbol, unsigned codeLength,
                         const std::uint32_t* pEntries) {
    const std::uint32_t lengthField = (symbol - 256 + Threshold - 1) << SymbolEntry::LengthShift;
    // The bits after the code, left-aligned in the index width; the ones shifted in are unknown,
    // so they may decide nothing.
    const unsigned following = (index << codeLength) & ((1u << indexBits) - 1);
    const std::uint32_t position = pEntries[following >> (indexBits - PTTableBits)];
    const unsigned positionCodeLength = (position >> 12) & 31;
    if ((position & PositionTreeFlag) || codeLength + positionCodeLength > indexBits) {
        return SymbolEntry::Elsewhere | lengthField;
    }
    const unsigned extra = (position >> 17) & 15;
    const unsigned base = position & 0xFFF;
    return (codeLength + positionCodeLength + extra) | (extra << SymbolEntry::ExtraShift) | lengthField |
           (base << SymbolEntry::ValueShift);
}

// Gives the codes of [first, first + span) of the index the symbol whose code takes their leading
// codeLength bits.
void fillSymbol(unsigned symbol, unsigned codeLength, unsigned first, unsigned span, const std::uint32_t* pEntries,
                CharacterEntries& entries) {
    const unsigned indexBits = entries.indexBits;
    std::fill_n(entries.lookup + first, span, (std::uint32_t{symbol} << 16) | codeLength);
    if (symbol < 256) {
        std::fill_n(entries.symbol + first, span, literalEntry(symbol, codeLength));
        return;
    }
    // The bits after the length code start a position code; all the entries in which the same
    // position code follows are equal, so each run of them is filled at once. A position code that
    // does not fit covers one entry at a time.
    for (unsigned i = first; i < first + span;) {
        const std::uint32_t entry = matchEntry(i, indexBits, symbol, codeLength, pEntries);
        const unsigned taken = entry & SymbolEntry::TakenMask;
        const unsigned extra = (entry >> SymbolEntry::ExtraShift) & SymbolEntry::ExtraMask;
        const unsigned used = codeLength + ((entry & SymbolEntry::Elsewhere) ? indexBits - codeLength : taken - codeLength - extra);
        const unsigned run = 1u << (indexBits - used);
        std::fill_n(entries.symbol + i, run, entry);
        i += run;
    }
}

}  // namespace

bool fillsCodeSpace(const CodeLengthCounts& counts) {
    std::uint32_t filled = 0;
    for (unsigned l = 1; l <= MaxCodeLength; ++l) filled += counts.perLength[l] << (MaxCodeLength - l);
    return filled >= CodeSpace;
}

void buildCharacterEntries(const std::uint8_t* lengths, const CodeLengthCounts& counts, const std::uint32_t* pEntries,
                           CharacterEntries& entries) {
    // Canonical order by a counting sort of the symbols with a code (already in symbol order):
    // symbols by length, each length in symbol order.
    const unsigned* const perLength = counts.perLength;
    unsigned start[MaxCodeLength + 2] = {};
    for (unsigned l = 1; l <= MaxCodeLength; ++l) start[l + 1] = start[l] + perLength[l];
    std::uint16_t ordered[NC];
    for (unsigned k = 0; k < counts.symbolCount; ++k) {
        const unsigned s = counts.symbols[k];
        ordered[start[lengths[s]]++] = static_cast<std::uint16_t>(s);
    }

    unsigned longest = 0;
    for (unsigned l = 1; l <= MaxCodeLength; ++l) {
        if (perLength[l] != 0) longest = l;
    }
    entries.indexBits = std::clamp(longest, MinIndexBits, CTableBits);
    const unsigned spanShift = MaxCodeLength - entries.indexBits;

    entries.usualBits = 0;
    for (unsigned l = 1; l <= CTableBits; ++l) {
        if ((perLength[l] << (MaxCodeLength - l)) >= CodeSpace / 8 * 7) entries.usualBits = l;
    }

    // Codes as 16-bit numbers, handed out in increasing order until the space is full; each is a
    // multiple of its own span, so they tile the space exactly.
    const unsigned symbols = start[MaxCodeLength + 1];
    std::uint32_t code = 0;
    unsigned longTables = 0;
    unsigned longPrefix = ~0u;
    for (unsigned k = 0; k < symbols && code < CodeSpace; ++k) {
        const unsigned symbol = ordered[k];
        const unsigned length = lengths[symbol];
        const std::uint32_t span = CodeSpace >> length;
        if (length <= entries.indexBits) {
            fillSymbol(symbol, length, code >> spanShift, span >> spanShift, pEntries, entries);
        } else {
            // Longer codes (the index then has CTableBits) share the prefix of their first
            // CTableBits bits; the prefix's entry points to a sub-table for the bits after it.
            const unsigned prefix = code >> LongCodeBits;
            if (prefix != longPrefix) {
                longPrefix = prefix;
                entries.lookup[prefix] = (NC + longTables++) << 16;
                entries.symbol[prefix] = SymbolEntry::Elsewhere;
            }
            std::uint32_t* const table = entries.longCodes + (longTables - 1) * LongCodeEntries;
            std::fill_n(table + (code & (LongCodeEntries - 1)), span, (std::uint32_t{symbol} << 16) | length);
        }
        code += span;
    }
}

void buildSingleCharacterEntries(unsigned symbol, const std::uint32_t* pEntries, CharacterEntries& entries) {
    entries.indexBits = CTableBits;
    fillSymbol(symbol, 0, 0, 1u << CTableBits, pEntries, entries);
    entries.usualBits = 0;
}

}  // namespace tindra::lh4
