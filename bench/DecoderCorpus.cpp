/*
 * Builds the benchmark corpus of LH4 streams, each pairing original bytes with their encoding,
 * from seeded generators so every build and platform gets the same inputs. A xorshift generator
 * drives random bytes, run-filled padding, a mixture of pieces and a token stream drawn from Zipf
 * distributions. Most originals go through encodeLh4 with varied encoder options, while
 * skewed-16bit writes its own tokens directly with writeLh4Blocks. decoderCorpus runs only the
 * makers whose name contains the filter, so filtered-out streams are never generated.
 */
#include "DecoderCorpus.h"

#include <algorithm>
#include <cmath>

#include "FirmwareGenerator.h"
#include "Lh4Encoder.h"
#include "package/Lh4Format.h"

namespace tindra::bench {

namespace {

using Bytes = std::vector<std::uint8_t>;
using packtools::Lh4Token;

// Target length for each original; skewedTokens can end a little past it, because its last match
// is copied whole.
constexpr std::size_t StreamBytes = 0x1A0000;  // a section's worth

// xorshift32: the same numbers on every target and standard library.
class Random {
public:
    // A zero seed becomes 1, because a xorshift state of zero stays zero forever.
    explicit Random(std::uint32_t seed) : state_(seed ? seed : 1) {}
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // Scales a 32-bit draw into 0..n-1 by multiply and shift; for example n = 8 and next() =
    // 0x80000000 give 4. n = 0 always gives 0.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>((std::uint64_t{next()} * n) >> 32); }

private:
    std::uint32_t state_;
};

// Draws ranks 0..n-1 with weight 1/(rank+1)^exponent: a few values dominate and the rarest get the
// longest codes.
class Zipf {
public:
    Zipf(unsigned n, double exponent) {
        double sum = 0;
        for (unsigned r = 0; r < n; ++r) {
            sum += 1.0 / std::pow(r + 1.0, exponent);
            cumulative_.push_back(sum);
        }
        // After normalising, the last entry is 1 up to rounding.
        for (double& c : cumulative_) c /= sum;
    }
    unsigned draw(Random& random) const {
        // Adding 0.5 keeps u strictly between 0 and 1; lower_bound then finds the first rank whose
        // cumulative weight reaches u.
        const double u = (random.next() + 0.5) / 4294967296.0;
        const auto it = std::lower_bound(cumulative_.begin(), cumulative_.end(), u);
        // The clamp covers rounding that leaves the last cumulative entry just below u.
        return static_cast<unsigned>(std::min<std::ptrdiff_t>(it - cumulative_.begin(), cumulative_.size() - 1));
    }

private:
    std::vector<double> cumulative_;
};

Bytes randomBytes(std::size_t n, std::uint32_t seed) {
    Random random(seed);
    Bytes out(n);
    // Takes the top byte of each draw.
    for (auto& b : out) b = static_cast<std::uint8_t>(random.next() >> 24);
    return out;
}

// Padding and fill patterns: long runs of one byte with short random stretches between them.
Bytes longRuns(std::size_t n, std::uint32_t seed) {
    Random random(seed);
    static constexpr std::uint8_t RunBytes[] = {0x00, 0xFF, 0xFF, 0x00, 0x20, 0x5A};
    Bytes out;
    while (out.size() < n) {
        // A run of 64 to 8255 copies of one table byte, then 16 to 255 random bytes. 0x00 and 0xFF
        // appear twice in the table, so they are drawn twice as often. The resize after the loop
        // trims the last round to n.
        out.insert(out.end(), 64 + random.below(8192), RunBytes[random.below(sizeof RunBytes)]);
        const std::uint32_t stretch = 16 + random.below(240);
        for (std::uint32_t i = 0; i < stretch; ++i) out.push_back(static_cast<std::uint8_t>(random.next() >> 24));
    }
    out.resize(n);
    return out;
}

// 32 KiB pieces of firmware-like code, random bytes and runs, in turn.
Bytes mixture(std::size_t n, std::uint32_t seed) {
    constexpr std::size_t Piece = 0x8000;
    const Bytes firmware = packtools::firmwareLikeBytes(n, seed);
    const Bytes noise = randomBytes(n, seed + 1);
    const Bytes runs = longRuns(n, seed + 2);
    // Pieces cycle firmware, noise, firmware, runs. Each piece is copied from the same offset in
    // its source, and every source is n long, so the result is exactly n bytes. The min cuts the
    // last piece short.
    const Bytes* const sources[] = {&firmware, &noise, &firmware, &runs};
    Bytes out;
    for (std::size_t piece = 0; out.size() < n; ++piece) {
        const Bytes& source = *sources[piece % 4];
        const std::size_t at = out.size();
        out.insert(out.end(), source.begin() + at, source.begin() + std::min(n, at + Piece));
    }
    return out;
}

// Symbols drawn with skewed counts, so that the rarest literals and lengths get codes of 13 to 16
// bits: the decoder's long-code path carries a real share of the stream.
struct SkewedStream {
    std::vector<Lh4Token> tokens;
    Bytes original;
};
SkewedStream skewedTokens(std::size_t n, std::uint32_t seed) {
    Random random(seed);
    const Zipf literalRank(256, 1.5);
    const Zipf lengthRank(lh4::MaxMatch - lh4::Threshold + 1, 1.5);
    const Zipf positionBits(lh4::NP, 1.0);
    std::uint8_t byteOfRank[256];
    for (unsigned i = 0; i < 256; ++i) byteOfRank[i] = static_cast<std::uint8_t>(i);
    // Fisher-Yates shuffle, so the most frequent rank lands on a seeded byte rather than on 0.
    for (unsigned i = 255; i > 0; --i) std::swap(byteOfRank[i], byteOfRank[random.below(i + 1)]);

    SkewedStream s;
    while (s.original.size() < n) {
        const std::size_t produced = s.original.size();
        // The first two bytes are always literals; after that about 30% of tokens are matches.
        if (produced >= 2 && random.below(100) < 30) {
            const unsigned length = lengthRank.draw(random) + lh4::Threshold;
            // A position code j stands for j - 1 extra bits above a leading 1 (0 and 1 stand alone).
            const unsigned j = positionBits.draw(random);
            // For example j = 4 gives 8 | below(8), a position from 8 to 15.
            unsigned position = j < 2 ? j : (1u << (j - 1)) | random.below(1u << (j - 1));
            position = static_cast<unsigned>(std::min<std::size_t>(position, produced - 1));  // never before the first byte
            // Match codes start at 256, just past the literals: the shortest match, Threshold,
            // gets code 256.
            s.tokens.push_back({static_cast<std::uint16_t>(length + 256 - lh4::Threshold),
                                static_cast<std::uint16_t>(position)});
            // Copies byte by byte, so a match whose position is less than its length repeats the
            // bytes it has just written, as a decoder does.
            for (unsigned k = 0; k < length; ++k) s.original.push_back(s.original[s.original.size() - position - 1]);
        } else {
            const std::uint8_t byte = byteOfRank[literalRank.draw(random)];
            s.tokens.push_back({byte, 0});
            s.original.push_back(byte);
        }
    }
    return s;
}

// firmware, firmware-4096 and firmware-tiny share seed 2026, so they differ only in block size;
// firmware-greedy uses seed 7.
Bytes firmware() { return packtools::firmwareLikeBytes(StreamBytes, 2026); }

CorpusStream encoded(std::string name, std::string shape, Bytes original,
                     const packtools::Lh4EncoderOptions& options = {}) {
    CorpusStream s{std::move(name), std::move(shape), std::move(original), {}};
    s.stream = packtools::encodeLh4(s.original, options);
    return s;
}

}  // namespace

std::vector<CorpusStream> decoderCorpus(const std::string& filter) {
    using Make = CorpusStream (*)();
    // Captureless lambdas convert to plain function pointers, so each stream is built only when
    // its maker is called.
    static const std::pair<const char*, Make> makers[] = {
        {"firmware",
         [] { return encoded("firmware", "firmware-like, blocks of 65535 symbols", firmware()); }},
        {"firmware-greedy",
         [] {
             packtools::Lh4EncoderOptions greedy;
             greedy.maxChain = 4;
             greedy.lazyMatching = false;
             greedy.maxBlockSymbols = 16384;
             return encoded("firmware-greedy", "firmware-like, greedy short-chain parse, blocks of 16384",
                            packtools::firmwareLikeBytes(StreamBytes, 7), greedy);
         }},
        {"firmware-4096",
         [] {
             packtools::Lh4EncoderOptions options;
             options.maxBlockSymbols = 4096;
             return encoded("firmware-4096", "firmware-like, blocks of 4096 symbols", firmware(), options);
         }},
        {"firmware-tiny",
         [] {
             packtools::Lh4EncoderOptions options;
             options.maxBlockSymbols = 256;
             return encoded("firmware-tiny", "firmware-like, blocks of 256 symbols", firmware(), options);
         }},
        {"skewed-16bit",
         [] {
             SkewedStream skewed = skewedTokens(StreamBytes, 99);
             // This stream skips the encoder: its tokens are written in blocks of 65535 symbols
             // exactly as drawn.
             return CorpusStream{"skewed-16bit", "skewed symbol counts, codes up to 16 bits",
                                 std::move(skewed.original), packtools::writeLh4Blocks(skewed.tokens, 65535)};
         }},
        {"incompressible", [] { return encoded("incompressible", "random bytes", randomBytes(StreamBytes, 5)); }},
        {"long-runs",
         [] {
             return encoded("long-runs", "runs of 64..8255 equal bytes between random stretches",
                            longRuns(StreamBytes, 11));
         }},
        {"mixture",
         [] {
             return encoded("mixture", "32 KiB pieces: firmware-like, random, firmware-like, runs",
                            mixture(StreamBytes, 13));
         }},
    };
    std::vector<CorpusStream> corpus;
    for (const auto& [name, make] : makers) {
        // An empty filter matches every name, since finding an empty string gives 0.
        if (std::string(name).find(filter) != std::string::npos) corpus.push_back(make());
    }
    return corpus;
}

}  // namespace tindra::bench
