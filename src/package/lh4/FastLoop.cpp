#include "package/lh4/FastLoop.h"

namespace tindra::lh4 {

std::uint8_t* decodeFast(BitReader& reader, const BlockCodes& codes, std::uint32_t& blockRemaining, std::uint8_t* dest,
                         std::uint8_t* const destEnd) {
    // The reader lives in locals here: the stores to the output, which may alias anything, would
    // otherwise send it back to memory after every byte.
    BitReader bits = reader;
    std::uint32_t left = blockRemaining;
    while (left != 0 && dest < destEnd && bits.bytesLeft() >= InputReach) {
        --left;
        const Symbol symbol = readBlockSymbol<Refill::Whole>(bits, codes);
        if (symbol.length == 1) {
            *dest++ = static_cast<std::uint8_t>(symbol.value);
            continue;
        }
        copyMatchFast(dest, symbol.value, symbol.length);
        dest += symbol.length;
    }
    reader = bits;
    blockRemaining = left;
    return dest;
}

}  // namespace tindra::lh4
