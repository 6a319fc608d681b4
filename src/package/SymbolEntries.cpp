#include "package/SymbolEntries.h"

namespace tindra::lh4 {

namespace {

constexpr std::uint32_t IndexMask = (1u << CTableBits) - 1;

std::uint32_t literalEntry(unsigned byte, unsigned codeLength) {
    return codeLength | SymbolEntry::Literal | (byte << SymbolEntry::ValueShift);
}

// A match whose length code takes codeLength of the index bits; the position code, if it fits in
// the rest, is read from the bits that follow it in the index.
std::uint32_t matchEntry(unsigned index, unsigned symbol, unsigned codeLength, const std::uint32_t* pEntries) {
    const std::uint32_t lengthField = (symbol - 256 + Threshold - 1) << SymbolEntry::LengthShift;
    // The bits after the code, left-aligned in the index width; the ones shifted in are unknown,
    // so they may decide nothing.
    const unsigned following = (index << codeLength) & IndexMask;
    const std::uint32_t position = pEntries[following >> (CTableBits - PTTableBits)];
    const unsigned positionCodeLength = (position >> 12) & 31;
    if ((position & PositionTreeFlag) || codeLength + positionCodeLength > CTableBits) {
        return SymbolEntry::Elsewhere | lengthField;
    }
    const unsigned extra = (position >> 17) & 15;
    const unsigned base = position & 0xFFF;
    return (codeLength + positionCodeLength + extra) | (extra << SymbolEntry::ExtraShift) | lengthField |
           (base << SymbolEntry::ValueShift);
}

}  // namespace

void buildSymbolEntries(const std::uint16_t* cTable, const std::uint8_t* cLength, const std::uint32_t* pEntries,
                        std::uint32_t* entries) {
    for (unsigned i = 0; i <= IndexMask; ++i) {
        const unsigned symbol = cTable[i];
        if (symbol >= NC) {
            entries[i] = SymbolEntry::Elsewhere;  // a tree node: the code is longer than the index
        } else if (symbol < 256) {
            entries[i] = literalEntry(symbol, cLength[symbol]);
        } else {
            entries[i] = matchEntry(i, symbol, cLength[symbol], pEntries);
        }
    }
}

}  // namespace tindra::lh4
