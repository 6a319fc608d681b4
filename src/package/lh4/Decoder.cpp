// decodeLh4: block headers, the careful symbol loop for the ends of the stream and the output,
// and the fast loop in between.
#include <algorithm>
#include <memory>
#include <new>
#include <ostream>

#include "package/SectionDecoder.h"
#include "package/lh4/BitReader.h"
#include "package/lh4/BlockHeader.h"
#include "package/lh4/FastLoop.h"
#include "package/lh4/MatchCopy.h"
#include "package/lh4/SymbolReading.h"

namespace tindra::lh4 {

namespace {

constexpr std::uint8_t WindowFill = ' ';

// Progress: one "." each time another 4096 bytes are complete, and one for a last partial piece.
class PieceCounter {
public:
    explicit PieceCounter(std::ostream& progress) : progress_(progress) {}
    void advanceTo(std::size_t produced) {
        while (produced >= nextPieceEnd_) {
            progress_.put('.');
            nextPieceEnd_ += DictionarySize;
        }
    }
    void finish(std::size_t produced) {
        advanceTo(produced);
        if (produced % DictionarySize != 0) progress_.put('.');
    }
    std::size_t nextPieceEnd() const { return nextPieceEnd_; }

private:
    std::ostream& progress_;
    std::size_t nextPieceEnd_ = DictionarySize;
};

void reportTableFailures(std::ostream& messages, const TableFailures& failures) {
    for (unsigned k = 0; k < failures.count; ++k) messages << "\nBad table (" << failures.kinds[k] << ")\n";
}

}  // namespace

DecodeReport decodeLh4(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                       std::uint32_t decodedSize, std::ostream& messages, std::ostream& progress) {
    DecodeReport report;
    // The window is the history before the first byte; the output holds the rest, since every
    // byte produced lands there at its position.
    const std::unique_ptr<std::uint8_t[]> window(new (std::nothrow) std::uint8_t[DictionarySize]);
    if (!window) {
        messages << "\nOut of memory.\n";
        report.failed = true;
        return report;
    }
    std::fill_n(window.get(), DictionarySize, WindowFill);
    const std::uint8_t* const history = window.get() + DictionarySize;  // history[-d] for d <= 4096

    std::uint8_t* const out = output.data();
    const std::size_t capacity = output.size();
    // Symbols are decoded while fewer than decodedSize bytes are produced and the output has room.
    const std::size_t limit = std::min<std::size_t>(decodedSize, capacity);
    // The fast loop's output assumptions: its copies' spare bytes lie before the limit, where later
    // symbols write them again.
    const std::size_t fastStart = MaxDistance;
    const std::size_t fastEnd = limit >= OutputReach ? limit - OutputReach : 0;

    BitReader bits(input.data(), input.size());
    BlockCodes codes;
    PieceCounter pieces(progress);
    std::uint32_t blockRemaining = 0;
    std::size_t produced = 0;
    while (produced < limit) {
        if (blockRemaining == 0) {
            TableFailures failures;
            blockRemaining = readBlockHeader(bits, codes, failures);
            if (blockRemaining == 0) {
                reportTableFailures(messages, failures);
                report.failed = true;
                break;
            }
        }
        if (produced >= fastStart && produced < fastEnd && bits.bytesLeft() >= InputReach) {
            // It returns at the end of each piece, for the piece's dot.
            std::uint8_t* const end = out + std::min(fastEnd, pieces.nextPieceEnd());
            produced = static_cast<std::size_t>(decodeFast(bits, codes, blockRemaining, out + produced, end) - out);
            pieces.advanceTo(produced);
            continue;
        }
        --blockRemaining;
        const Symbol symbol = readBlockSymbol<Refill::Checked>(bits, codes);
        if (symbol.length == 1) {
            out[produced++] = static_cast<std::uint8_t>(symbol.value);
        } else {
            if (symbol.length > capacity - produced) {
                report.failed = true;
                break;
            }
            copyMatchCareful(out, produced, history, symbol.value, symbol.length);
            produced += symbol.length;
        }
        pieces.advanceTo(produced);
    }
    // A decodedSize beyond the output cannot be reached.
    if (produced < decodedSize) report.failed = true;
    pieces.finish(produced);
    report.produced = produced;
    // The format's byte-wise reader keeps 16 bits ahead of the bits it has used.
    report.consumedBytes = (bits.consumedBits() + 16 + 7) / 8;
    return report;
}

}  // namespace tindra::lh4
