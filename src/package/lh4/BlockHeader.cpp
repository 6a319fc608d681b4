#include "package/lh4/BlockHeader.h"

#include <algorithm>
#include <bit>

namespace tindra::lh4 {

namespace {

constexpr unsigned NoSpecialPosition = ~0u;

// The lengths of the code-length or the position alphabet (n symbols, counts of countBits, and
// after the special position a 2-bit run of zero lengths) into table. An alphabet sent with a
// count of 0 is one symbol.
template <unsigned Size>
bool readShortCode(BitReader& bits, unsigned countBits, unsigned specialPosition,
                   CodeTable<Size, PTTableBits>& table, TableFailures& failures) {
    const unsigned n = bits.getBits(countBits);
    if (n == 0) {
        const unsigned symbol = bits.getBits(countBits);
        if (symbol >= Size) return false;
        setSingleSymbol(table, symbol);
        return true;
    }
    if (n > Size) return false;
    std::uint8_t lengths[Size] = {};
    unsigned i = 0;
    while (i < n) {
        // 0..6 in three bits; 7 and more as 111 and one more 1-bit for each, then a 0-bit, in the
        // 16 bits from here.
        bits.refill();
        unsigned length = bits.peek(3);
        if (length == 7) length += static_cast<unsigned>(std::countl_one(static_cast<std::uint16_t>(bits.peek(16) << 3)));
        bits.skip(length < 7 ? 3 : length - 3);
        lengths[i++] = static_cast<std::uint8_t>(length);
        if (i == specialPosition) {
            const unsigned zeros = bits.getBits(2);
            if (i + zeros > Size) return false;
            i += zeros;  // the lengths start at 0
        }
    }
    failures = buildCodeTable(lengths, table);
    return !failures.any();
}

// The lengths of the character/length alphabet, each sent as a symbol of the code-length code:
// 0 one zero length, 1 a run of 3..18 zeros, 2 a run of 20..531 zeros, c >= 3 a length of c - 2.
bool readCharacterCode(BitReader& bits, const CodeTable<NT, PTTableBits>& lengthCode,
                       CodeTable<NC, CTableBits>& table, TableFailures& failures) {
    const unsigned n = bits.getBits(CBIT);
    if (n == 0) {
        const unsigned symbol = bits.getBits(CBIT);
        if (symbol >= NC) return false;
        setSingleSymbol(table, symbol);
        return true;
    }
    if (n > NC) return false;
    std::uint8_t lengths[NC] = {};
    unsigned i = 0;
    while (i < n) {
        bits.refill();
        const unsigned c = readSymbol(bits, lengthCode);
        unsigned zeros = 0;
        if (c == 0) {
            zeros = 1;
        } else if (c == 1) {
            zeros = bits.getBits(4) + 3;
        } else if (c == 2) {
            zeros = bits.getBits(CBIT) + 20;
        } else {
            lengths[i++] = static_cast<std::uint8_t>(c - 2);
        }
        if (i + zeros > NC) return false;
        i += zeros;  // the lengths start at 0
    }
    failures = buildCodeTable(lengths, table);
    return !failures.any();
}

}  // namespace

std::uint32_t readBlockHeader(BitReader& reader, BlockCodes& codes, TableFailures& failures) {
    // The reader lives in locals here: the stores of the lengths, which may alias anything, would
    // otherwise send it back to memory after each one.
    BitReader bits = reader;
    std::uint32_t symbols = bits.getBits(16);
    if (symbols == 0) symbols = 65536;
    CodeTable<NT, PTTableBits> lengthCode;
    const bool read = readShortCode(bits, TBIT, NTSpecialPosition, lengthCode, failures) &&
                      readCharacterCode(bits, lengthCode, codes.characters, failures) &&
                      readShortCode(bits, PBIT, NoSpecialPosition, codes.positions, failures);
    reader = bits;
    return read ? symbols : 0;
}

}  // namespace tindra::lh4
