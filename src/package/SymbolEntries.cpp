#include "package/SymbolEntries.h"

#include <algorithm>

namespace tindra::lh4 {

namespace {

// Every code of a complete set, widened to the longest code length, fills this many slots.
constexpr std::uint32_t CodeSpace = 1u << MaxCodeLength;

std::uint32_t literalEntry(unsigned byte, unsigned codeLength) {
    return codeLength | (byte << SymbolEntry::ValueShift);
}

// A match entry without its length: what the position code that follows a length code of
// codeLength bits at index gives. Every length code of codeLength bits gives the same there.
std::uint32_t positionPart(unsigned index, unsigned indexBits, unsigned codeLength, const PositionEntries& positions) {
    // The bits after the code, left-aligned in the index width; the ones shifted in are unknown,
    // so they may decide nothing.
    const unsigned following = (index << codeLength) & ((1u << indexBits) - 1);
    const std::uint32_t position = positions.entry[following >> (indexBits - positions.indexBits)];
    const unsigned positionCodeLength = (position >> 12) & 31;
    const unsigned extra = (position >> 17) & 15;
    const unsigned base = position & 0xFFF;
    // A distance below BlindCopyBytes overlaps the word a blind copy writes.
    const std::uint32_t wideCopy = base < BlindCopyBytes ? SymbolEntry::WideCopy : 0;
    const std::uint32_t whole = (codeLength + positionCodeLength + extra) | wideCopy |
                                (extra << SymbolEntry::ExtraShift) | (base << SymbolEntry::ValueShift);
    // Chosen without a branch: which matches fit follows no pattern.
    const bool fits = !(position & PositionTreeFlag) && codeLength + positionCodeLength <= indexBits;
    return fits ? whole : SymbolEntry::Elsewhere | codeLength;
}

// The length of a match symbol, and the flag for a match longer than the blind copy.
std::uint32_t lengthField(unsigned symbol) {
    const unsigned length = symbol - 256 + Threshold;
    return ((length - 1) << SymbolEntry::LengthShift) | (length > BlindCopyBytes ? SymbolEntry::WideCopy : 0);
}

// A match whose length code takes codeLength of the index bits; the position code, if it fits in
// the rest, is read from the bits that follow it in the index.
std::uint32_t matchEntry(unsigned index, unsigned indexBits, unsigned symbol, unsigned codeLength,
                         const PositionEntries& positions) {
    return positionPart(index, indexBits, codeLength, positions) | lengthField(symbol);
}

// Gives the entries [first, first + span) of the index to a literal whose code takes their
// leading codeLength bits.
inline void fillLiteral(unsigned byte, unsigned codeLength, unsigned first, unsigned span, CharacterEntries& entries) {
    const std::uint32_t symbolEntry = literalEntry(byte, codeLength);
    if (span == 1) {
        // Most literals of a block have a code as long as the index.
        entries.symbol[first] = symbolEntry;
        return;
    }
    std::fill_n(entries.symbol + first, span, symbolEntry);
}

// The same for a match length. The bits after the length code start a position code; all the
// entries in which the same position code follows are equal, so the entries are filled a run of
// them at a time (a position code that does not fit covers one entry at a time).
void fillMatch(unsigned symbol, unsigned codeLength, unsigned first, unsigned span, const PositionEntries& positions,
               CharacterEntries& entries) {
    const unsigned indexBits = entries.indexBits;
    for (unsigned i = first; i < first + span;) {
        const std::uint32_t entry = matchEntry(i, indexBits, symbol, codeLength, positions);
        const unsigned taken = entry & SymbolEntry::TakenMask;
        const unsigned extra = (entry >> SymbolEntry::ExtraShift) & SymbolEntry::ExtraMask;
        const unsigned used = codeLength + ((entry & SymbolEntry::Elsewhere) ? indexBits - codeLength : taken - codeLength - extra);
        const unsigned run = 1u << (indexBits - used);
        std::fill_n(entries.symbol + i, run, entry);
        i += run;
    }
}

// A match length code of up to EntryByEntrySpan entries: each entry is the position part for its
// place (computed once for all the codes of this length) with the symbol's length. Entry by entry
// rather than a run at a time from 8 entries up to 64 took 4 % fewer instructions on a stream of
// blocks of 256 symbols, and no more on blocks of 4096.
constexpr unsigned EntryByEntrySpan = 64;
void fillShortMatch(unsigned symbol, unsigned first, unsigned span,
                    const std::uint32_t* positionParts, CharacterEntries& entries) {
    const std::uint32_t length = lengthField(symbol);
    for (unsigned k = 0; k < span; ++k) entries.symbol[first + k] = positionParts[k] | length;
}

void fillSymbol(unsigned symbol, unsigned codeLength, unsigned first, unsigned span, const PositionEntries& positions,
                CharacterEntries& entries) {
    if (symbol < 256) {
        fillLiteral(symbol, codeLength, first, span, entries);
    } else {
        fillMatch(symbol, codeLength, first, span, positions, entries);
    }
}

}  // namespace

bool fillsCodeSpace(const CodeLengthCounts& counts) {
    std::uint32_t filled = 0;
    for (unsigned l = 1; l <= MaxCodeLength; ++l) filled += counts.perLength[l] << (MaxCodeLength - l);
    return filled >= CodeSpace;
}

void buildCharacterEntries(const CodeLengthCounts& counts, const PositionEntries& positions, CharacterEntries& entries) {
    const unsigned* const perLength = counts.perLength;
    unsigned longest = 0;
    for (unsigned l = 1; l <= MaxCodeLength; ++l) {
        if (perLength[l] != 0) longest = l;
    }
    const unsigned indexBits = std::clamp(longest, MinIndexBits, CTableBits);
    entries.indexBits = indexBits;

    entries.usualBits = 0;
    entries.usualNearlyAll = false;
    for (unsigned l = 1; l <= CTableBits; ++l) {
        const std::uint32_t share = perLength[l] << (MaxCodeLength - l);
        if (share >= CodeSpace / 8 * 7) entries.usualBits = l;
        if (share >= CodeSpace / 32 * 31) entries.usualNearlyAll = true;
    }

    // Canonical codes as 16-bit numbers: the codes of each length follow those of the shorter
    // lengths and go to the symbols of that length in increasing order. Each code is a multiple of
    // its own span, so they tile the space exactly; a symbol whose code would start past a full
    // space gets none (the format's builder ignores it too).
    std::uint32_t cursor[MaxCodeLength + 2] = {};
    for (unsigned l = 1; l <= MaxCodeLength; ++l) cursor[l + 1] = cursor[l] + (perLength[l] << (MaxCodeLength - l));

    // Codes longer than the index (the index then has CTableBits) come after all the others, so
    // they fill the space from the first of them to the end: each prefix of CTableBits bits there
    // gets a sub-table for the bits after it, numbered from that first prefix. A prefix holds at
    // least two such codes, so there are at most NC / 2 of them.
    if (longest > indexBits) {
        const unsigned firstLongPrefix = cursor[indexBits + 1] >> LongCodeBits;
        static_assert(NC / 2 <= (1u << (32 - SymbolEntry::ValueShift)));
        for (unsigned prefix = firstLongPrefix; prefix < (1u << CTableBits); ++prefix) {
            entries.symbol[prefix] = SymbolEntry::Elsewhere | ((prefix - firstLongPrefix) << SymbolEntry::ValueShift);
        }
        for (unsigned length = indexBits + 1; length <= MaxCodeLength; ++length) {
            const std::uint32_t span = CodeSpace >> length;
            for (unsigned k = 0; k < perLength[length] && cursor[length] < CodeSpace; ++k) {
                const unsigned symbol = counts.byLength[length][k];
                const std::uint32_t at = cursor[length];
                cursor[length] += span;
                std::uint32_t* const table =
                    entries.longCodes + ((at >> LongCodeBits) - firstLongPrefix) * LongCodeEntries;
                std::fill_n(table + (at & (LongCodeEntries - 1)), span,
                            (std::uint32_t{symbol} << LongCodeSymbolShift) | length);
            }
        }
    }

    // The shorter codes length by length: all the codes of one length span the same number of
    // entries, so the loops that fill them repeat alike.
    const unsigned size = 1u << indexBits;
    unsigned at = 0;
    for (unsigned l = 1; l <= indexBits; ++l) {
        const unsigned span = size >> l;
        std::uint32_t positionParts[EntryByEntrySpan];
        bool partsMade = false;
        for (unsigned k = 0; k < perLength[l] && at < size; ++k, at += span) {
            const unsigned symbol = counts.byLength[l][k];
            if (symbol < 256) {
                fillLiteral(symbol, l, at, span, entries);
            } else if (span <= EntryByEntrySpan) {
                if (!partsMade) {
                    for (unsigned j = 0; j < span; ++j) positionParts[j] = positionPart(j, indexBits, l, positions);
                    partsMade = true;
                }
                fillShortMatch(symbol, at, span, positionParts, entries);
            } else {
                fillMatch(symbol, l, at, span, positions, entries);
            }
        }
    }
}

void buildSingleCharacterEntries(unsigned symbol, const PositionEntries& positions, CharacterEntries& entries) {
    entries.indexBits = CTableBits;
    fillSymbol(symbol, 0, 0, 1u << CTableBits, positions, entries);
    entries.usualBits = 0;
    entries.usualNearlyAll = false;
}

}  // namespace tindra::lh4
