// Our -lh4- encoder: LZSS with hash chains and lazy matching over the 4096-byte window, lengths
// 3..256, static Huffman blocks with the alphabets and code-length rules of the decoder.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tindra::packtools {

struct Lh4EncoderOptions {
    // Symbols per block; 65536 is written as a block count of 0.
    unsigned maxBlockSymbols = 65535;
    // Candidates examined per position; more finds longer matches, slower.
    unsigned maxChain = 128;
    bool lazyMatching = true;
    // Longest match emitted (3..256); tests lower it to force short matches.
    unsigned maxMatch = 256;
};

std::vector<std::uint8_t> encodeLh4(std::span<const std::uint8_t> input, const Lh4EncoderOptions& options = {});

// One symbol of the stream: a literal byte (symbol < 256) or a match of symbol - 253 bytes whose
// source lies position + 1 bytes behind.
struct Lh4Token {
    std::uint16_t symbol;
    std::uint16_t position;
};

// Writes tokens as blocks of at most maxBlockSymbols symbols; tests use it to shape streams.
std::vector<std::uint8_t> writeLh4Blocks(std::span<const Lh4Token> tokens, unsigned maxBlockSymbols);

}  // namespace tindra::packtools
