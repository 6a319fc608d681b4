// The -lh4- decoder: static-Huffman blocks of literals and matches over a 4096-byte dictionary.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>

namespace tindra::lh4 {

struct DecodeReport {
    std::uint64_t produced = 0;       // bytes written to the output, a last match's extra included
    std::uint64_t consumedBytes = 0;  // compressed bytes the byte-wise reader had taken in
    bool failed = false;              // stopped early: a reported failure or a malformed stream

    friend bool operator==(const DecodeReport&, const DecodeReport&) = default;
};

// Decodes input into output from offset 0 until decodedSize bytes are produced (a last match is
// completed). Reads nothing outside input (past its end the stream is zero bits) and writes
// nothing outside output: a symbol that would is malformed and ends the decode. The first failure
// ends it too and is reported on messages ("\nOut of memory.\n", or "\nBad table (n)\n" for each
// kind the block's table meets, once); one "." per 4096 bytes produced (and one for a last partial
// piece) goes to progress. Allocates only the dictionary window, which starts filled with spaces
// as in the LHA archivers.
DecodeReport decodeLh4(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                       std::uint32_t decodedSize, std::ostream& messages, std::ostream& progress);

}  // namespace tindra::lh4
