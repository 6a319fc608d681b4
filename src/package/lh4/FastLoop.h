// The symbol loop where none of the careful loop's cases can arise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "package/lh4/BitReader.h"
#include "package/lh4/BlockHeader.h"
#include "package/lh4/MatchCopy.h"
#include "package/lh4/SymbolReading.h"

namespace tindra::lh4 {

// What the loop assumes before each symbol, so that it checks nothing else:
// - InputReach bytes of input are left at the reader's position: a symbol's refills, each a word
//   loaded at the position and moving it on by less than a word, read no further.
inline constexpr std::size_t InputReach = RefillsPerSymbol * WordBytes;
// - OutputReach bytes of the output are left at dest that later symbols write again or that are
//   still the output's: a whole match and the fast copy's overshoot.
inline constexpr std::size_t OutputReach = MaxMatch + CopyOvershoot;
// - MaxDistance bytes are produced: every match source lies in the output.
inline constexpr std::size_t MaxDistance = DictionarySize;
// - the block has a symbol left.
// With a 64-bit word one refill serves a whole symbol; a 32-bit word refills before the position
// code and its extra bits as well.
static_assert(WordBits < 64 || RefillsPerSymbol == 1);
static_assert(WordBits < 32 || RefillsPerSymbol <= 3);

// Decodes symbols of the current block at dest while dest is before destEnd (which leaves
// OutputReach bytes after it), dest - MaxDistance is in the output and InputReach bytes of input
// are left. Returns the new dest; blockRemaining counts the symbols taken.
std::uint8_t* decodeFast(BitReader& reader, const BlockCodes& codes, std::uint32_t& blockRemaining, std::uint8_t* dest,
                         std::uint8_t* destEnd);

}  // namespace tindra::lh4
