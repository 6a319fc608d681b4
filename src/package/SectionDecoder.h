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

// Which form of the decoder's inner loop runs. Both decode alike: the fastest one the processor
// can run, or the one every processor of the target runs (so that tests compare the two).
enum class DecoderForm { Fastest, Portable };

// Decodes input into output from offset 0 until decodedSize bytes are produced (a last match is
// completed). Reads nothing outside input (past its end the stream is zero bits) and writes
// nothing outside output: a symbol that would is malformed and ends the decode. Failures are
// reported on messages ("\nBad table (n)\n", "\nOut of memory.\n"), one "." per 4096 bytes
// produced (and one for a last partial piece) on progress. Allocates only the dictionary window,
// which starts filled with spaces as in the LHA archivers.
DecodeReport decodeLh4(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                       std::uint32_t decodedSize, std::ostream& messages, std::ostream& progress,
                       DecoderForm form = DecoderForm::Fastest);

}  // namespace tindra::lh4
