#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <sstream>

#include "BitWriter.h"
#include "FirmwareGenerator.h"
#include "HuffmanCodeLengths.h"
#include "Lh4Encoder.h"
#include "PackageTestSupport.h"
#include "package/Lh4Format.h"
#include "package/SectionDecoder.h"

namespace tindra {
namespace {

using packtools::BitWriter;
using packtools::encodeLh4;
using packtools::Lh4EncoderOptions;
using packtools::Lh4Token;
using packtools::writeLh4Blocks;

constexpr std::uint8_t Untouched = 0xAA;

struct Decoded {
    std::vector<std::uint8_t> bytes;
    std::string messages;
    std::string progress;
    lh4::DecodeReport report;
};

Decoded decode(const std::vector<std::uint8_t>& stream, std::uint32_t size, std::size_t capacity) {
    Decoded d;
    d.bytes.assign(capacity, Untouched);
    std::ostringstream messages, progress;
    d.report = lh4::decodeLh4(stream, d.bytes, size, messages, progress);
    d.messages = messages.str();
    d.progress = progress.str();
    return d;
}

Decoded decode(const std::vector<std::uint8_t>& stream, std::uint32_t size) { return decode(stream, size, size + 256); }

std::vector<std::uint8_t> randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// Random bytes in which every 64 bytes repeat 16 bytes from up to 4 KiB back: literal codes of
// one length with matches among them.
std::vector<std::uint8_t> randomWithRepeats(std::size_t n, unsigned seed) {
    std::vector<std::uint8_t> bytes = randomBytes(n, seed);
    std::mt19937 random(seed);
    for (std::size_t at = 4096; at + 16 <= n; at += 64) {
        const std::size_t from = at - 16 - random() % (4096 - 16);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), 16, bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return bytes;
}

Lh4Token literal(std::uint8_t byte) { return {byte, 0}; }
Lh4Token match(unsigned length, unsigned distance) {
    return {static_cast<std::uint16_t>(length + 253), static_cast<std::uint16_t>(distance - 1)};
}

struct RoundTrip {
    const char* name;
    std::vector<std::uint8_t> data;
    Lh4EncoderOptions options;
};

TEST(SectionDecoder, DecodesWhatTheEncoderWrote) {
    std::vector<std::uint8_t> runs(300000, 0);
    std::fill(runs.begin() + 100000, runs.begin() + 180000, 0xFF);
    std::fill(runs.begin() + 250000, runs.end(), 'x');
    Lh4EncoderOptions smallBlocks;
    smallBlocks.maxBlockSymbols = 1000;
    Lh4EncoderOptions shortMatches;
    shortMatches.maxMatch = 3;
    shortMatches.lazyMatching = false;
    const RoundTrip cases[] = {
        {"firmware-like 1.7 MB", packtools::firmwareLikeBytes(0x1A0000, 5), {}},
        {"incompressible", randomBytes(200000, 1), {}},
        {"random with repeated pieces", randomWithRepeats(200000, 2), {}},
        {"long runs", runs, {}},
        {"several blocks", packtools::firmwareLikeBytes(100000, 6), smallBlocks},
        {"shortest matches only", packtools::firmwareLikeBytes(50000, 7), shortMatches},
        {"one byte", {0x42}, {}},
    };
    for (const RoundTrip& c : cases) {
        const auto stream = encodeLh4(c.data, c.options);
        const Decoded d = decode(stream, static_cast<std::uint32_t>(c.data.size()));
        EXPECT_FALSE(d.report.failed) << c.name;
        EXPECT_EQ(d.messages, "") << c.name;
        ASSERT_EQ(d.report.produced, c.data.size()) << c.name;
        EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), d.bytes.begin())) << c.name;
    }
}

TEST(SectionDecoder, ABlockCountOfZeroMeans65536Symbols) {
    const auto data = randomBytes(65536 + 100, 3);
    Lh4EncoderOptions options;
    options.maxBlockSymbols = 65536;
    const auto stream = encodeLh4(data, options);
    ASSERT_EQ(stream[0], 0);
    ASSERT_EQ(stream[1], 0);
    const Decoded d = decode(stream, static_cast<std::uint32_t>(data.size()));
    EXPECT_FALSE(d.report.failed);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), d.bytes.begin()));
}

TEST(SectionDecoder, Distance4096AndLength256) {
    std::vector<Lh4Token> tokens;
    std::vector<std::uint8_t> expected;
    for (unsigned i = 0; i < 4096; ++i) {
        const auto byte = static_cast<std::uint8_t>((i * 7) ^ (i >> 5));
        tokens.push_back(literal(byte));
        expected.push_back(byte);
    }
    tokens.push_back(match(256, 4096));
    for (unsigned i = 0; i < 256; ++i) expected.push_back(expected[expected.size() - 4096]);
    const Decoded d = decode(writeLh4Blocks(tokens, 65535), static_cast<std::uint32_t>(expected.size()));
    EXPECT_FALSE(d.report.failed);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), d.bytes.begin()));
}

TEST(SectionDecoder, AMatchOfPosition0RepeatsThePreviousByte) {
    const std::vector<Lh4Token> tokens{literal('z'), match(100, 1)};
    const Decoded d = decode(writeLh4Blocks(tokens, 65535), 101);
    EXPECT_TRUE(std::all_of(d.bytes.begin(), d.bytes.begin() + 101, [](std::uint8_t b) { return b == 'z'; }));
}

TEST(SectionDecoder, AMatchReachingBeforeTheFirstByteReadsSpaces) {
    const std::vector<Lh4Token> tokens{literal('a'), match(4, 3)};
    const Decoded d = decode(writeLh4Blocks(tokens, 65535), 5);
    EXPECT_EQ(std::string(d.bytes.begin(), d.bytes.begin() + 5), std::string("a  a ", 5));
}

TEST(SectionDecoder, SingleSymbolAlphabetsAreSentWithACountOf0) {
    // Literals only, all the same byte: NT, NC and NP each hold one symbol.
    const std::vector<Lh4Token> tokens(500, literal('A'));
    const auto stream = writeLh4Blocks(tokens, 65535);
    // 16-bit count, NT count 0 and symbol 0 (5+5 bits), NC count 0 and symbol 'A' (9+9 bits),
    // NP count 0 and symbol 0 (4+4 bits); the symbols themselves take no bits.
    BitWriter expected;
    expected.putBits(16, 500);
    expected.putBits(5, 0);
    expected.putBits(5, 0);
    expected.putBits(9, 0);
    expected.putBits(9, 'A');
    expected.putBits(4, 0);
    expected.putBits(4, 0);
    EXPECT_EQ(stream, expected.finish());
    const Decoded d = decode(stream, 500);
    EXPECT_TRUE(std::all_of(d.bytes.begin(), d.bytes.begin() + 500, [](std::uint8_t b) { return b == 'A'; }));
}

TEST(SectionDecoder, CodesLongerThanTheLookupWidths) {
    // Fibonacci frequencies give the deepest codes: literals beyond 12 bits, positions beyond 8.
    std::vector<Lh4Token> tokens;
    std::vector<std::uint32_t> cFrequency(lh4::NC, 0), pFrequency(lh4::NP, 0);
    std::uint32_t a = 1, b = 1;
    for (unsigned symbol = 0; symbol < 18; ++symbol) {
        for (std::uint32_t k = 0; k < a; ++k) tokens.push_back(literal(static_cast<std::uint8_t>('a' + symbol)));
        cFrequency['a' + symbol] = a;
        std::tie(a, b) = std::pair{b, a + b};
    }
    a = 1;
    b = 1;
    for (unsigned j = 0; j < lh4::NP; ++j) {
        const unsigned distance = j == 0 ? 1 : (1u << (j - 1)) + 1;
        for (std::uint32_t k = 0; k < a; ++k) tokens.push_back(match(3, distance));
        pFrequency[j] = a;
        std::tie(a, b) = std::pair{b, a + b};
    }
    cFrequency[256] = std::accumulate(pFrequency.begin(), pFrequency.end(), 0u);
    const auto cLengths = packtools::huffmanCodeLengths(cFrequency, 16);
    const auto pLengths = packtools::huffmanCodeLengths(pFrequency, 16);
    ASSERT_GT(*std::max_element(cLengths.begin(), cLengths.end()), 12);
    ASSERT_GT(*std::max_element(pLengths.begin(), pLengths.end()), 8);

    // The rarest literals (the longest codes) first, near the start of the output, and last, a
    // dictionary and more into it: the same codes either way.
    const std::size_t literals = tokens.size() - cFrequency[256];
    for (const bool rareFirst : {true, false}) {
        if (!rareFirst) std::reverse(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(literals));
        // What the tokens produce, with matches reaching before the start into the spaces.
        std::vector<std::uint8_t> expected;
        for (const Lh4Token& t : tokens) {
            if (t.symbol < 256) {
                expected.push_back(static_cast<std::uint8_t>(t.symbol));
                continue;
            }
            for (unsigned k = 0; k < 3u; ++k) {
                const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(expected.size()) - t.position - 1;
                expected.push_back(from < 0 ? ' ' : expected[static_cast<std::size_t>(from)]);
            }
        }
        const Decoded d = decode(writeLh4Blocks(tokens, 65535), static_cast<std::uint32_t>(expected.size()));
        EXPECT_FALSE(d.report.failed) << rareFirst;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), d.bytes.begin())) << rareFirst;
    }
}

// Skewed symbol counts give short and long codes for literals, lengths and positions, with near and
// far distances, in no particular order; the decode must follow its bits through all of them, in
// one block and in many.
TEST(SectionDecoder, SymbolsOfEveryCodeLengthInAnyOrder) {
    std::mt19937 random(11);
    std::geometric_distribution<unsigned> skewed(0.3), skewedPosition(0.45);
    std::vector<Lh4Token> tokens;
    std::vector<std::uint8_t> expected;
    while (tokens.size() < 60000) {
        if (random() % 2 == 0) {
            const auto byte = static_cast<std::uint8_t>(skewed(random) % 256);
            tokens.push_back(literal(byte));
            expected.push_back(byte);
            continue;
        }
        const unsigned length = 3 + skewed(random) % 254;
        const unsigned j = 12 - std::min(12u, skewedPosition(random));  // rare short distances
        const unsigned j2 = std::min(12u, skewedPosition(random));      // rare long distances
        const unsigned position = random() % 2 ? j : j2;
        const unsigned base = position < 2 ? position + 1 : (1u << (position - 1)) + 1;
        const unsigned distance = position < 2 ? base : base + static_cast<unsigned>(random() % (1u << (position - 1)));
        tokens.push_back(match(length, distance));
        for (unsigned k = 0; k < length; ++k) {
            const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(expected.size()) - distance;
            expected.push_back(from < 0 ? ' ' : expected[static_cast<std::size_t>(from)]);
        }
    }
    for (const unsigned blockSymbols : {65535u, 777u}) {
        const Decoded d = decode(writeLh4Blocks(tokens, blockSymbols), static_cast<std::uint32_t>(expected.size()));
        EXPECT_FALSE(d.report.failed) << blockSymbols;
        EXPECT_EQ(d.messages, "") << blockSymbols;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), d.bytes.begin())) << blockSymbols;
    }
}

TEST(SectionDecoder, AStreamThatEndsEarlyGoesOnWithZeroBits) {
    const auto data = packtools::firmwareLikeBytes(60000, 8);
    auto stream = encodeLh4(data);
    stream.resize(stream.size() / 2);
    const Decoded truncated = decode(stream, 60000);
    auto padded = stream;
    padded.resize(stream.size() + 100000, 0);
    const Decoded zeros = decode(padded, 60000);
    EXPECT_GE(truncated.report.produced, 60000u);
    EXPECT_EQ(truncated.bytes, zeros.bytes);
    EXPECT_FALSE(std::equal(data.begin(), data.end(), truncated.bytes.begin()));
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 1000, truncated.bytes.begin()));
}

TEST(SectionDecoder, DecodedSize0ProducesNothing) {
    const Decoded d = decode(encodeLh4(std::vector<std::uint8_t>(100, 1)), 0, 64);
    EXPECT_EQ(d.report.produced, 0u);
    EXPECT_EQ(d.progress, "");
    EXPECT_TRUE(std::all_of(d.bytes.begin(), d.bytes.end(), [](std::uint8_t b) { return b == Untouched; }));
}

TEST(SectionDecoder, OneDotPerPieceOf4096AndOneForThePartialPiece) {
    struct Case {
        std::uint32_t size;
        std::size_t dots;
    };
    const auto data = packtools::firmwareLikeBytes(3 * 4096 + 1, 9);
    for (const Case& c : {Case{1, 1}, Case{4095, 1}, Case{4096, 1}, Case{4097, 2}, Case{8192, 2}, Case{3 * 4096 + 1, 4}}) {
        // Literals only, so exactly size bytes are produced.
        std::vector<Lh4Token> tokens;
        for (std::uint32_t i = 0; i < c.size; ++i) tokens.push_back(literal(data[i]));
        const Decoded d = decode(writeLh4Blocks(tokens, 65535), c.size);
        EXPECT_EQ(d.progress, std::string(c.dots, '.')) << c.size;
    }
}

TEST(SectionDecoder, ALastMatchRunningPastTheSizeIsFinished) {
    const std::vector<Lh4Token> tokens{literal('q'), match(256, 1)};
    const Decoded d = decode(writeLh4Blocks(tokens, 65535), 4);
    EXPECT_EQ(d.report.produced, 257u);
    EXPECT_EQ(d.bytes[256], 'q');
    EXPECT_EQ(d.bytes[257], Untouched);
    EXPECT_EQ(d.progress, ".");
}

// Near the start and the end of the output a match is copied byte by byte, elsewhere in whole
// words, short ones blindly in 16 bytes; all give the same bytes for every kind of overlap.
TEST(SectionDecoder, MatchesCopyAlikeWithTheOutputsEndNearOrFar) {
    for (const unsigned literals : {200u, 5000u}) {
        for (const unsigned distance : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 100u}) {
            for (const unsigned length : {3u, 8u, 9u, 16u, 17u, 32u, 33u, 50u, 256u}) {
                std::vector<Lh4Token> tokens;
                std::vector<std::uint8_t> expected;
                for (unsigned i = 0; i < literals; ++i) {
                    tokens.push_back(literal(static_cast<std::uint8_t>(i * 13 + 1)));
                    expected.push_back(static_cast<std::uint8_t>(i * 13 + 1));
                }
                // Two matches in a row, so that a blind copy's spare bytes are written over, then
                // enough literals to keep the matches away from the end.
                for (int m = 0; m < 2; ++m) {
                    tokens.push_back(match(length, distance));
                    for (unsigned k = 0; k < length; ++k) expected.push_back(expected[expected.size() - distance]);
                }
                for (unsigned i = 0; i < 300; ++i) {
                    tokens.push_back(literal(static_cast<std::uint8_t>(i ^ 0xEE)));
                    expected.push_back(static_cast<std::uint8_t>(i ^ 0xEE));
                }
                const auto stream = writeLh4Blocks(tokens, 65535);
                const auto size = static_cast<std::uint32_t>(expected.size());
                const std::string where = std::to_string(literals) + " " + std::to_string(distance) + " " +
                                          std::to_string(length);
                for (const std::size_t capacity : {std::size_t{size}, std::size_t{size} + 4096}) {
                    const Decoded d = decode(stream, size, capacity);
                    EXPECT_FALSE(d.report.failed) << where << " " << capacity;
                    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), d.bytes.begin())) << where << " " << capacity;
                    EXPECT_TRUE(std::all_of(d.bytes.begin() + size, d.bytes.end(),
                                            [](std::uint8_t b) { return b == Untouched; }))
                        << where << " " << capacity;
                }
            }
        }
    }
}

TEST(SectionDecoder, NothingIsWrittenBeyondTheOutput) {
    const auto data = packtools::firmwareLikeBytes(20000, 10);
    const auto stream = encodeLh4(data);
    std::vector<std::uint8_t> output(8192);  // exactly sized: ASan sees any write past it
    std::ostringstream messages, progress;
    const auto report = lh4::decodeLh4(stream, output, 20000, messages, progress);
    EXPECT_TRUE(report.failed);
    EXPECT_LE(report.produced, 8192u);
    EXPECT_TRUE(std::equal(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(report.produced), data.begin()));
}

// Block headers written bit by bit, for malformed tables.
std::vector<std::uint8_t> blockHeader(const std::function<void(BitWriter&)>& tables) {
    BitWriter bits;
    bits.putBits(16, 10);
    tables(bits);
    return bits.finish();
}

TEST(SectionDecoder, AnIncompleteCodeIsReportedAndEndsTheDecode) {
    // NT: one length of 1, the other half of the code space empty.
    const auto stream = blockHeader([](BitWriter& bits) {
        bits.putBits(5, 1);
        bits.putBits(3, 1);
    });
    const Decoded d = decode(stream, 100);
    EXPECT_TRUE(d.report.failed);
    EXPECT_EQ(d.messages.rfind("\nBad table (2)\n", 0), 0u) << d.messages.substr(0, 40);
    // The empty paths use up the tree before the walk ends.
    EXPECT_NE(d.messages.find("\nBad table (3)\n"), std::string::npos);
    // Each kind of failure is reported once, however often the walk meets it.
    EXPECT_EQ(d.messages, "\nBad table (2)\n\nBad table (3)\n");
    EXPECT_EQ(d.report.produced, 0u);
    EXPECT_EQ(d.progress, "");
}

TEST(SectionDecoder, AnNcCodeLongerThan16BitsIsReported) {
    // NT codes: symbol 18 (length 16) and 0 (one zero), each 1 bit; NC: one length of 16, the
    // rest empty.
    const auto stream = blockHeader([](BitWriter& bits) {
        bits.putBits(5, 19);
        bits.putBits(3, 1);                       // NT symbol 0: length 1
        for (int i = 1; i < 3; ++i) bits.putBits(3, 0);
        bits.putBits(2, 3);                       // three more zeros: 3, 4, 5
        for (int i = 6; i < 18; ++i) bits.putBits(3, 0);
        bits.putBits(3, 1);                       // NT symbol 18: length 1
        bits.putBits(9, 1);                       // one NC length
        bits.putBits(1, 1);                       // NT symbol 18: length 16
    });
    const Decoded d = decode(stream, 100);
    EXPECT_TRUE(d.report.failed);
    EXPECT_EQ(d.messages.rfind("\nBad table (2)\n", 0), 0u) << d.messages.substr(0, 40);
}

TEST(SectionDecoder, CodesBeyondAFullCodeSpaceAreIgnored) {
    // NC lengths of 1 for 'A', 'B' and 'C': 'A' gets 0 and 'B' 1, and 'C' no code at all; the code
    // space is full, so nothing is reported.
    const auto stream = blockHeader([](BitWriter& bits) {
        bits.putBits(5, 4);                       // NT lengths: symbols 0 and 3 of 1 bit each
        bits.putBits(3, 1);
        bits.putBits(3, 0);
        bits.putBits(3, 0);
        bits.putBits(2, 0);
        bits.putBits(3, 1);
        bits.putBits(9, 'C' + 1);                 // NC lengths: 'A' zeros, then three of 1 bit
        for (unsigned i = 0; i < 'A'; ++i) bits.putBits(1, 0);
        for (int i = 0; i < 3; ++i) bits.putBits(1, 1);
        bits.putBits(4, 0);                       // NP: one symbol
        bits.putBits(4, 0);
        for (const unsigned bit : {0, 1, 0, 0, 1, 1, 0, 1, 0, 0}) bits.putBits(1, bit);
    });
    const Decoded d = decode(stream, 10);
    EXPECT_FALSE(d.report.failed);
    EXPECT_EQ(d.messages, "");
    EXPECT_EQ(std::string(d.bytes.begin(), d.bytes.begin() + 10), "ABAABBABAA");
}

TEST(SectionDecoder, CodeLengthAndPositionCodesBeyondAFullCodeSpaceAreIgnored) {
    // NT: 3 gets 0, 0 and 2 get 10 and 11, and 4 (2 bits too) no code. NP: 0 gets 0, 1 gets 1 and
    // 2 no code. NC: 'A' 0 and 256 (a match of 3) 1.
    const auto stream = blockHeader([](BitWriter& bits) {
        bits.putBits(5, 5);                       // NT lengths 2, 0, 2, (no more zeros), 1, 2
        for (const unsigned length : {2u, 0u, 2u}) bits.putBits(3, length);
        bits.putBits(2, 0);
        for (const unsigned length : {1u, 2u}) bits.putBits(3, length);
        bits.putBits(9, 257);                     // NC lengths
        bits.putBits(2, 3);                       // 65 zeros
        bits.putBits(9, 65 - 20);
        bits.putBits(1, 0);                       // 'A': 1
        bits.putBits(2, 3);                       // 190 zeros
        bits.putBits(9, 190 - 20);
        bits.putBits(1, 0);                       // 256: 1
        bits.putBits(4, 3);                       // NP lengths 1, 1, 1
        for (int i = 0; i < 3; ++i) bits.putBits(3, 1);
        // 'A', a match at distance 2 (reaching into the spaces before the start), one at distance
        // 1, seven 'A'.
        for (const unsigned bit : {0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}) bits.putBits(1, bit);
    });
    const Decoded d = decode(stream, 14);
    EXPECT_FALSE(d.report.failed);
    EXPECT_EQ(d.messages, "");
    EXPECT_EQ(std::string(d.bytes.begin(), d.bytes.begin() + 14), "A A    AAAAAAA");
}

TEST(SectionDecoder, CodeLengthCodesLongerThanTheirLookup) {
    // NT lengths 1..8, 9, 9: the codes of NT symbols 8 and 9 (NC lengths 6 and 7) are 9 bits, one
    // more than the NT lookup takes. NC: 'A'..'H' with lengths 1..7, 7. The stream goes on well
    // past the block, as a section's does, so the lengths are read far from the input's end.
    const auto putNtLength = [](BitWriter& bits, unsigned length) {
        if (length < 7) {
            bits.putBits(3, length);
        } else {
            for (unsigned k = 0; k < length - 4; ++k) bits.putBits(1, 1);
            bits.putBits(1, 0);
        }
    };
    const auto putCode = [](BitWriter& bits, unsigned ones, bool last) {
        for (unsigned k = 0; k < ones; ++k) bits.putBits(1, 1);
        if (!last) bits.putBits(1, 0);
    };
    auto stream = blockHeader([&](BitWriter& bits) {
        bits.putBits(5, 10);
        for (const unsigned length : {1u, 2u, 3u}) putNtLength(bits, length);
        bits.putBits(2, 0);
        for (const unsigned length : {4u, 5u, 6u, 7u, 8u, 9u, 9u}) putNtLength(bits, length);
        bits.putBits(9, 'H' + 1);
        putCode(bits, 2, false);                  // NT 2: 65 zeros
        bits.putBits(9, 65 - 20);
        for (unsigned nt = 3; nt <= 8; ++nt) putCode(bits, nt, false);  // 'A'..'F': lengths 1..6
        putCode(bits, 9, true);                   // 'G', 'H': 7
        putCode(bits, 9, true);
        bits.putBits(4, 0);                       // NP: one symbol
        bits.putBits(4, 0);
        for (const char c : std::string("HGFEDCBAAB")) {
            const unsigned rank = static_cast<unsigned>(c - 'A');
            putCode(bits, rank, rank == 7);
        }
    });
    stream.resize(stream.size() + 300, 0);
    const Decoded d = decode(stream, 10);
    EXPECT_FALSE(d.report.failed);
    EXPECT_EQ(d.messages, "");
    EXPECT_EQ(std::string(d.bytes.begin(), d.bytes.begin() + 10), "HGFEDCBAAB");
}

TEST(SectionDecoder, MalformedCountsEndTheDecodeSilently) {
    struct Case {
        const char* name;
        std::function<void(BitWriter&)> tables;
    };
    const Case cases[] = {
        {"NT count above 19", [](BitWriter& b) { b.putBits(5, 20); }},
        {"NT single symbol above 18", [](BitWriter& b) { b.putBits(5, 0); b.putBits(5, 19); }},
        {"NC count above 510", [](BitWriter& b) { b.putBits(5, 0); b.putBits(5, 0); b.putBits(9, 511); }},
        {"NC single symbol above 509", [](BitWriter& b) { b.putBits(5, 0); b.putBits(5, 0); b.putBits(9, 0); b.putBits(9, 510); }},
        {"zero run past the NC lengths",
         [](BitWriter& b) {
             b.putBits(5, 0);
             b.putBits(5, 2);      // every NT code is symbol 2: 20 + 9 bits of zeros
             b.putBits(9, 510);
             b.putBits(9, 511);    // 531 zeros
         }},
        {"NP single symbol above 12",
         [](BitWriter& b) {
             b.putBits(5, 0);
             b.putBits(5, 0);
             b.putBits(9, 0);
             b.putBits(9, 'x');
             b.putBits(4, 0);
             b.putBits(4, 13);
         }},
    };
    for (const Case& c : cases) {
        const Decoded d = decode(blockHeader(c.tables), 100);
        EXPECT_TRUE(d.report.failed) << c.name;
        EXPECT_EQ(d.messages, "") << c.name;
        EXPECT_EQ(d.report.produced, 0u) << c.name;
    }
}

// Every refill stays inside the input however the stream ends: a stream held in a buffer of exactly
// its size decodes as it does followed by zero bytes, the bits it reads past its end. The first
// stream came from the differential fuzzer: its last symbols had long codes, decoded out of line,
// whose refills once reached up to 14 bytes past the input.
TEST(SectionDecoder, StreamsEndingAnywhereAreReadInsideTheirBuffer) {
    const std::vector<std::uint8_t> found = {
        0x4A, 0x72, 0x8D, 0xAF, 0x73, 0x03, 0x3E, 0xF7, 0x3D, 0xD7, 0xC2, 0xD0,
        0x6B, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xC0,
        0xD0, 0x6B, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0xCC, 0xCC,
        0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC,
        0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x73, 0x77, 0x72, 0x54, 0x20,
        0x4E, 0x65, 0x41, 0x49, 0x55, 0x2C, 0x54, 0x45, 0x4E, 0x54, 0x49, 0x4E,
        0x20, 0x61, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7A,
        0x66, 0xB3, 0x53, 0xFE, 0x7F, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x23, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0x00, 0x66, 0x49, 0x4F, 0x4E, 0x20, 0x61, 0x66, 0x74, 0x65, 0x72,
        0x61,
    };
    std::vector<std::pair<std::vector<std::uint8_t>, std::uint32_t>> streams = {{found, 15104u}};
    // Skewed byte counts give codes up to 16 bits; the stream is cut at each of its last lengths.
    std::mt19937 random(7);
    std::geometric_distribution<int> skewed(0.35);
    std::vector<std::uint8_t> data(6000);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(std::min(skewed(random), 255));
    const auto encoded = encodeLh4(data);
    for (std::size_t cut = encoded.size() > 160 ? encoded.size() - 160 : 1; cut <= encoded.size(); ++cut) {
        streams.emplace_back(std::vector<std::uint8_t>(encoded.begin(), encoded.begin() + cut), 6000u);
    }
    for (const auto& [stream, size] : streams) {
        const std::vector<std::uint8_t> exact(stream.begin(), stream.end());  // no spare capacity
        auto padded = stream;
        padded.resize(stream.size() + 64, 0);
        const Decoded inBuffer = decode(exact, size);
        const Decoded withZeros = decode(padded, size);
        EXPECT_EQ(inBuffer.bytes, withZeros.bytes) << stream.size() << " bytes";
        EXPECT_EQ(inBuffer.report.failed, withZeros.report.failed) << stream.size() << " bytes";
        EXPECT_EQ(inBuffer.report.produced, withZeros.report.produced) << stream.size() << " bytes";
    }
}

}  // namespace
}  // namespace tindra
