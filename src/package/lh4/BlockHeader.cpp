#include "package/lh4/BlockHeader.h"

#include <algorithm>
#include <bit>
#include <optional>

namespace tindra::lh4 {

namespace {

constexpr unsigned NoSpecialPosition = ~0u;

// How many lengths follow (countBits wide); 0 for an alphabet sent as one symbol, which table then
// decodes, and nothing for a count beyond the alphabet.
template <unsigned Size, unsigned TableBits>
std::optional<unsigned> readLengthCount(BitReader& bits, unsigned countBits, CodeTable<Size, TableBits>& table) {
    const unsigned n = bits.getBits(countBits);
    if (n > Size) return std::nullopt;
    if (n == 0) {
        const unsigned symbol = bits.getBits(countBits);
        if (symbol >= Size) return std::nullopt;
        setSingleSymbol(table, symbol);
    }
    return n;
}

// A code's lengths: their count, then entries until that many lengths are given. readEntry reads
// the entry at lengths[i] (one length, or a run of zeros, which the lengths start as) and returns
// the next i; past the alphabet the header is malformed.
template <unsigned Size, unsigned TableBits, typename ReadEntry>
bool readCode(BitReader& bits, unsigned countBits, CodeTable<Size, TableBits>& table, TableFailures& failures,
              ReadEntry readEntry) {
    const std::optional<unsigned> n = readLengthCount(bits, countBits, table);
    if (n.value_or(0) == 0) return n.has_value();
    std::uint8_t lengths[Size] = {};
    for (unsigned i = 0; i < *n;) {
        bits.refill();
        i = readEntry(lengths, i);
        if (i > Size) return false;
    }
    failures = buildCodeTable(lengths, table);
    return !failures.any();
}

// The code-length or the position alphabet: lengths 0..6 in three bits, 7 and more as 111 and one
// more 1-bit for each, then a 0-bit, within the 16 bits from there. After the special position a
// 2-bit run of zero lengths follows.
template <unsigned Size>
bool readShortCode(BitReader& bits, unsigned countBits, unsigned specialPosition, CodeTable<Size, PTTableBits>& table,
                   TableFailures& failures) {
    return readCode(bits, countBits, table, failures, [&](std::uint8_t* lengths, unsigned i) {
        unsigned length = bits.peek(3);
        if (length == 7) length += static_cast<unsigned>(std::countl_one(static_cast<std::uint16_t>(bits.peek(16) << 3)));
        bits.skip(length < 7 ? 3 : length - 3);
        lengths[i++] = static_cast<std::uint8_t>(length);
        return i == specialPosition ? i + bits.getBits(2) : i;
    });
}

// The character/length alphabet, each length sent as a symbol of the code-length code: 0 one zero
// length, 1 a run of 3..18 zeros, 2 a run of 20..531 zeros, c >= 3 a length of c - 2.
bool readCharacterCode(BitReader& bits, const CodeTable<NT, PTTableBits>& lengthCode,
                       CodeTable<NC, CTableBits>& table, TableFailures& failures) {
    return readCode(bits, CBIT, table, failures, [&](std::uint8_t* lengths, unsigned i) {
        const unsigned c = readSymbol(bits, lengthCode);
        if (c == 0) return i + 1;
        if (c == 1) return i + bits.getBits(4) + 3;
        if (c == 2) return i + bits.getBits(CBIT) + 20;
        lengths[i] = static_cast<std::uint8_t>(c - 2);
        return i + 1;
    });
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
