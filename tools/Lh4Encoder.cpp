/*
 * Compresses a byte span into an -lh4- stream in two passes. parse turns the input into tokens,
 * each a literal byte or a length/distance match, found through MatchFinder's hash chains with
 * optional lazy matching. writeLh4Blocks then cuts the tokens into blocks, and BlockWriter codes
 * each block with Huffman codes built from that block's own symbol counts. Each block carries its
 * symbol count, the code lengths of its literal/length alphabet (themselves coded through a third
 * alphabet), the code lengths of its position alphabet, and then the codes of its tokens.
 * Positions reach the finder in increasing order, each inserted after the search at it.
 */
#include "Lh4Encoder.h"

#include <algorithm>
#include <bit>

#include "BitWriter.h"
#include "HuffmanCodeLengths.h"
#include "package/Lh4Format.h"

namespace tindra::packtools {

namespace {

using namespace tindra::lh4;

// The head table has 2^15 buckets, indexed by the top 15 bits of the multiplied three-byte value.
constexpr unsigned HashBits = 15;

// Groups stored positions (distance - 1) by bit count: 0 gives 0, 1 gives 1, 5 gives 3 and 300
// gives 9. write() then adds the bits below the top one.
unsigned positionSymbol(unsigned position) { return position == 0 ? 0 : static_cast<unsigned>(std::bit_width(position)); }

// head_ holds the newest position for each hash and previous_ links each position to the earlier
// one with the same hash, with -1 ending a chain. input_ and options_ refer to the caller's
// objects, so both must outlive the finder.
class MatchFinder {
public:
    MatchFinder(std::span<const std::uint8_t> input, const Lh4EncoderOptions& options)
        : input_(input), options_(options), head_(1u << HashBits, -1), previous_(input.size(), -1) {}

    void insert(std::size_t pos) {
        // The hash reads three bytes, so the last two positions are never inserted and never start
        // a match.
        if (pos + 3 > input_.size()) return;
        const std::uint32_t h = hash(pos);
        previous_[pos] = head_[h];
        head_[h] = static_cast<std::int32_t>(pos);
    }

    // Longest match at pos among earlier positions within the window: (length, distance).
    std::pair<unsigned, unsigned> longest(std::size_t pos) const {
        if (pos + 3 > input_.size()) return {0, 0};
        const unsigned limit = static_cast<unsigned>(std::min<std::size_t>(options_.maxMatch, input_.size() - pos));
        unsigned bestLength = 0;
        unsigned bestDistance = 0;
        // Positions are inserted in increasing order, so a chain runs newest first and distances
        // only grow along it. The first candidate beyond DictionarySize therefore ends the search,
        // and maxChain 0 finds nothing.
        std::int32_t candidate = head_[hash(pos)];
        for (unsigned chain = 0; candidate >= 0 && chain < options_.maxChain; ++chain) {
            const std::size_t distance = pos - static_cast<std::size_t>(candidate);
            if (distance > DictionarySize) break;
            const std::uint8_t* a = input_.data() + candidate;
            const std::uint8_t* b = input_.data() + pos;
            // A candidate can only beat the best so far if it agrees at index bestLength, so that
            // one byte is checked before the full compare. bestLength stays below limit here,
            // because reaching limit breaks the loop.
            if (a[bestLength] == b[bestLength]) {
                unsigned length = 0;
                while (length < limit && a[length] == b[length]) ++length;
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = static_cast<unsigned>(distance);
                    if (length == limit) break;
                }
            }
            candidate = previous_[static_cast<std::size_t>(candidate)];
        }
        // A match shorter than Threshold counts as none, so the caller emits a literal.
        if (bestLength < Threshold) return {0, 0};
        return {bestLength, bestDistance};
    }

private:
    std::uint32_t hash(std::size_t pos) const {
        const std::uint32_t v = (std::uint32_t{input_[pos]} << 16) | (std::uint32_t{input_[pos + 1]} << 8) | input_[pos + 2];
        return (v * 2654435761u) >> (32 - HashBits);
    }
    std::span<const std::uint8_t> input_;
    const Lh4EncoderOptions& options_;
    std::vector<std::int32_t> head_;
    std::vector<std::int32_t> previous_;
};

std::vector<Lh4Token> parse(std::span<const std::uint8_t> input, const Lh4EncoderOptions& options) {
    std::vector<Lh4Token> tokens;
    MatchFinder finder(input, options);
    std::size_t pos = 0;
    auto emitLiteral = [&](std::size_t at) { tokens.push_back({input[at], 0}); };
    auto emitMatch = [&](unsigned length, unsigned distance) {
        // The shortest match, Threshold bytes, becomes symbol 256, just above the literals. The
        // position field holds distance - 1, so distance 1 is stored as 0.
        tokens.push_back({static_cast<std::uint16_t>(length + 256 - Threshold), static_cast<std::uint16_t>(distance - 1)});
    };
    while (pos < input.size()) {
        auto [length, distance] = finder.longest(pos);
        // The insert comes after the search, so a position cannot match itself.
        finder.insert(pos);
        if (length == 0) {
            emitLiteral(pos++);
            continue;
        }
        // Lazy matching: a longer match one byte later wins over this one.
        while (options.lazyMatching && length < options.maxMatch && pos + 1 < input.size()) {
            const auto [nextLength, nextDistance] = finder.longest(pos + 1);
            if (nextLength <= length) break;
            emitLiteral(pos);
            ++pos;
            finder.insert(pos);
            length = nextLength;
            distance = nextDistance;
        }
        emitMatch(length, distance);
        // pos itself is already in the chains; the bytes the match covers are added so later
        // matches can start inside it.
        for (std::size_t k = 1; k < length; ++k) finder.insert(pos + k);
        pos += length;
    }
    return tokens;
}

class BlockWriter {
public:
    explicit BlockWriter(BitWriter& out) : out_(out) {}

    void write(std::span<const Lh4Token> block) {
        std::vector<std::uint32_t> cFreq(NC, 0), pFreq(NP, 0);
        for (const Lh4Token& t : block) {
            ++cFreq[t.symbol];
            if (t.symbol >= 256) ++pFreq[positionSymbol(t.position)];
        }
        // The count field is 16 bits wide, so a block of 65536 symbols is written as 0.
        out_.putBits(16, static_cast<std::uint32_t>(block.size()) & 0xFFFFu);

        const auto cLen = huffmanCodeLengths(cFreq, MaxCodeLength);
        const int cSingle = singleSymbol(cFreq);
        // With one distinct symbol, the block sends an NT tree of zero lengths with value 0, then
        // a C count of 0 and the symbol. Its length in cLen stays 0, so each token's code below is
        // written with width 0.
        if (cSingle >= 0) {
            out_.putBits(TBIT, 0);
            out_.putBits(TBIT, 0);
            out_.putBits(CBIT, 0);
            out_.putBits(CBIT, static_cast<std::uint32_t>(cSingle));
        } else {
            writeCLengths(cLen);
        }
        const auto pLen = huffmanCodeLengths(pFreq, MaxCodeLength);
        const int pSingle = singleSymbol(pFreq);
        // When the block uses zero position symbols (it has no matches) or one, only a count of 0
        // and that symbol are sent, with 0 when there is none.
        if (pSingle >= -1 && countUsed(pFreq) <= 1) {
            out_.putBits(PBIT, 0);
            out_.putBits(PBIT, static_cast<std::uint32_t>(std::max(pSingle, 0)));
        } else {
            writePtLengths(pLen, PBIT, -1);
        }

        const auto cCode = canonicalCodes(cLen);
        const auto pCode = canonicalCodes(pLen);
        for (const Lh4Token& t : block) {
            out_.putBits(cLen[t.symbol], cCode[t.symbol]);
            if (t.symbol < 256) continue;
            const unsigned j = positionSymbol(t.position);
            out_.putBits(pLen[j], pCode[j]);
            // Sends the bits below the top bit. For example, position 300 gives j = 9, so 8 bits
            // of 300 - 256 = 44 follow. Positions 0 and 1 add no bits.
            if (j > 1) out_.putBits(j - 1, t.position - (1u << (j - 1)));
        }
    }

private:
    static unsigned countUsed(const std::vector<std::uint32_t>& freq) {
        return static_cast<unsigned>(std::count_if(freq.begin(), freq.end(), [](std::uint32_t f) { return f != 0; }));
    }
    // Returns the index of the only nonzero count, or -1 when none or several are nonzero.
    static int singleSymbol(const std::vector<std::uint32_t>& freq) {
        if (countUsed(freq) != 1) return -1;
        return static_cast<int>(std::find_if(freq.begin(), freq.end(), [](std::uint32_t f) { return f != 0; }) - freq.begin());
    }

    // The NC lengths as NT symbols: 0 one zero, 1 a run of 3..18 zeros, 2 a run of 20..531
    // zeros, k + 2 a length k.
    struct LengthSymbol {
        unsigned symbol;
        unsigned extraBits;
        unsigned extra;
    };
    // Trailing zero lengths are dropped first. A run of 19 zeros becomes one symbol 0 plus symbol
    // 1 with extra 15. A run of 600 zeros becomes symbol 2 with extra 511 for 531 zeros, then
    // symbol 2 with extra 49 for the remaining 69.
    static std::vector<LengthSymbol> cLengthSymbols(const std::vector<std::uint8_t>& cLen) {
        std::size_t n = NC;
        while (n > 0 && cLen[n - 1] == 0) --n;
        std::vector<LengthSymbol> symbols;
        std::size_t i = 0;
        while (i < n) {
            if (cLen[i] != 0) {
                symbols.push_back({cLen[i] + 2u, 0, 0});
                ++i;
                continue;
            }
            std::size_t run = 0;
            while (i + run < n && cLen[i + run] == 0) ++run;
            i += run;
            while (run > 0) {
                if (run <= 2) {
                    symbols.push_back({0, 0, 0});
                    --run;
                } else if (run <= 18) {
                    symbols.push_back({1, 4, static_cast<unsigned>(run - 3)});
                    run = 0;
                } else if (run == 19) {
                    symbols.push_back({0, 0, 0});
                    --run;
                } else {
                    const std::size_t take = std::min<std::size_t>(run, 531);
                    symbols.push_back({2, CBIT, static_cast<unsigned>(take - 20)});
                    run -= take;
                }
            }
        }
        return symbols;
    }

    void writeCLengths(const std::vector<std::uint8_t>& cLen) {
        const auto symbols = cLengthSymbols(cLen);
        std::vector<std::uint32_t> tFreq(NT, 0);
        for (const auto& s : symbols) ++tFreq[s.symbol];
        const auto tLen = huffmanCodeLengths(tFreq, MaxCodeLength);
        const int tSingle = singleSymbol(tFreq);
        // With a single NT symbol, tLen is all 0, so each symbol below is written with width 0 and
        // only its extra bits appear.
        if (tSingle >= 0) {
            out_.putBits(TBIT, 0);
            out_.putBits(TBIT, static_cast<std::uint32_t>(tSingle));
        } else {
            writePtLengths(tLen, TBIT, NTSpecialPosition);
        }
        std::size_t n = NC;
        while (n > 0 && cLen[n - 1] == 0) --n;
        // The count is trimmed as in cLengthSymbols, so it agrees with the symbols that follow.
        out_.putBits(CBIT, static_cast<std::uint32_t>(n));
        const auto tCode = canonicalCodes(tLen);
        for (const auto& s : symbols) {
            out_.putBits(tLen[s.symbol], tCode[s.symbol]);
            out_.putBits(s.extraBits, s.extra);
        }
    }

    // Lengths up to 6 as three bits; 7 and more as 111, (length - 7) 1-bits and a 0-bit.
    void writePtLengths(const std::vector<std::uint8_t>& lengths, unsigned width, int specialPosition) {
        std::size_t n = lengths.size();
        while (n > 0 && lengths[n - 1] == 0) --n;
        out_.putBits(width, static_cast<std::uint32_t>(n));
        std::size_t i = 0;
        while (i < n) {
            const unsigned k = lengths[i++];
            if (k <= 6) {
                out_.putBits(3, k);
            } else {
                // For example, k = 9 is written as k - 3 = 6 bits of value 62, i.e. 111110: the
                // 111 prefix, two 1-bits for 9 - 7, and the closing 0.
                out_.putBits(k - 3, (1u << (k - 3)) - 2);
            }
            // Right after the length at index specialPosition - 1, a 2-bit count of the zero
            // lengths that follow (at most 3) is written, and those lengths are skipped. For
            // example, zeros at indices 3 and 4 after specialPosition 3 give 2. -1 never matches,
            // because i is at least 1 here.
            if (static_cast<int>(i) == specialPosition) {
                std::size_t zeros = 0;
                while (zeros < 3 && i + zeros < lengths.size() && lengths[i + zeros] == 0) ++zeros;
                out_.putBits(2, static_cast<std::uint32_t>(zeros));
                i += zeros;
            }
        }
    }

    BitWriter& out_;
};

}  // namespace

std::vector<std::uint8_t> writeLh4Blocks(std::span<const Lh4Token> tokens, unsigned maxBlockSymbols) {
    BitWriter out;
    BlockWriter blocks(out);
    // A request of 0 becomes blocks of 1 symbol. Each block gets its own trees, and empty input
    // writes no block at all.
    const std::size_t perBlock = std::clamp<unsigned>(maxBlockSymbols, 1, 65536);
    for (std::size_t first = 0; first < tokens.size(); first += perBlock) {
        blocks.write(tokens.subspan(first, std::min(perBlock, tokens.size() - first)));
    }
    return out.finish();
}

std::vector<std::uint8_t> encodeLh4(std::span<const std::uint8_t> input, const Lh4EncoderOptions& options) {
    Lh4EncoderOptions checked = options;
    // Clamping keeps the search limit within the lengths the alphabet can code, even for maxMatch
    // 0 or values above MaxMatch.
    checked.maxMatch = std::clamp(options.maxMatch, Threshold, MaxMatch);
    const auto tokens = parse(input, checked);
    return writeLh4Blocks(tokens, checked.maxBlockSymbols);
}

}  // namespace tindra::packtools
