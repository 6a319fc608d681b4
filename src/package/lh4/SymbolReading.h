// The next symbol of a block: a literal, or a match with its position and extra bits.
#pragma once

#include "package/Lh4Format.h"
#include "package/lh4/BitReader.h"
#include "package/lh4/BlockHeader.h"
#include "package/lh4/CodeTable.h"

namespace tindra::lh4 {

// Position symbol j > 1 stands for 2^(j - 1) plus j - 1 extra bits.
inline constexpr unsigned MaxExtraBits = NP - 2;
inline constexpr unsigned MaxPositionBits = MaxCodeLength + MaxExtraBits;
inline constexpr unsigned MaxSymbolBits = MaxCodeLength + MaxPositionBits;

// A refill leaves enough bits for a code; where the word cannot hold a whole symbol, the reader
// refills again before the position code, and before the extra bits if those do not fit either.
inline constexpr bool RefillBeforePosition = RefilledBits < MaxSymbolBits;
inline constexpr bool RefillBeforeExtraBits = RefilledBits < MaxPositionBits;
inline constexpr unsigned RefillsPerSymbol = 1 + RefillBeforePosition + RefillBeforeExtraBits;
static_assert(MaxCodeLength <= RefilledBits && MaxExtraBits <= RefilledBits);

// A literal (length 1, value its byte) or a match (length 3..256, value its distance 1..4096).
struct Symbol {
    unsigned length;
    unsigned value;
};

// How the reader refills: Checked anywhere in the input, Whole only where a word's load stays
// inside it.
enum class Refill { Checked, Whole };

template <Refill Kind>
inline void refill(BitReader& bits) {
    if constexpr (Kind == Refill::Whole) {
        bits.refillWhole();
    } else {
        bits.refill();
    }
}

template <Refill Kind>
inline Symbol readBlockSymbol(BitReader& bits, const BlockCodes& codes) {
    refill<Kind>(bits);
    const unsigned c = readSymbol(bits, codes.characters);
    if (c < 256) return {1, c};
    const unsigned length = c - (256 - Threshold);
    if constexpr (RefillBeforePosition) refill<Kind>(bits);
    const unsigned j = readSymbol(bits, codes.positions);
    if (j <= 1) return {length, j + 1};
    const unsigned extra = j - 1;
    if constexpr (RefillBeforeExtraBits) refill<Kind>(bits);
    const unsigned distance = (1u << extra) + bits.peek(extra) + 1;
    bits.skip(extra);
    return {length, distance};
}

}  // namespace tindra::lh4
