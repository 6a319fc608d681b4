#include <gtest/gtest.h>

#include <vector>

#include "BitWriter.h"
#include "package/lh4/CodeTable.h"

namespace tindra::lh4 {
namespace {

using CodeLengthCode = CodeTable<NT, PTTableBits>;

std::vector<int> failureKinds(const TableFailures& failures) {
    return {failures.kinds, failures.kinds + failures.count};
}

// Lengths that give no code report what the format's table builder would, each kind once, in the
// order its walk meets them; those that give one report nothing, however many codes they leave out.
TEST(CodeTable, ReportsTheFailuresOfLengthsThatLeaveSpaceEmpty) {
    struct Case {
        const char* name;
        std::vector<std::pair<unsigned, unsigned>> lengths;  // symbol, length
        std::vector<int> failures;
    };
    std::vector<std::pair<unsigned, unsigned>> all16;
    for (unsigned s = 0; s < NT; ++s) all16.emplace_back(s, 16);
    const Case cases[] = {
        {"a complete code", {{0, 1}, {5, 2}, {18, 2}}, {}},
        {"more codes than the space holds", {{0, 1}, {1, 1}, {2, 1}}, {}},
        {"lengths above 16 get no code", {{0, 1}, {1, 1}, {2, 17}}, {}},
        // The gap comes first, then the nodes of the empty half run out.
        {"half the space", {{0, 1}}, {2, 3}},
        {"no code at all", {}, {2, 3}},
        // Nineteen 16-bit codes need more nodes than the alphabet has before the gap.
        {"nineteen codes of 16 bits", all16, {3, 2}},
    };
    for (const Case& c : cases) {
        std::uint8_t lengths[NT] = {};
        for (const auto& [symbol, length] : c.lengths) lengths[symbol] = static_cast<std::uint8_t>(length);
        CodeLengthCode table;
        EXPECT_EQ(failureKinds(buildCodeTable(lengths, table)), c.failures) << c.name;
    }
}

// Every symbol reads back from its canonical code, short codes from the index and codes longer
// than it through their sub-tables; a symbol left out of a full space never comes back.
TEST(CodeTable, ReadsEverySymbolOfItsCanonicalCode) {
    // Lengths 1, 2, ..., 15, 16, 16 fill the space; symbol 17 is one too many.
    std::uint8_t lengths[NT] = {};
    for (unsigned s = 0; s < 15; ++s) lengths[s] = static_cast<std::uint8_t>(s + 1);
    lengths[15] = lengths[16] = lengths[17] = 16;
    CodeLengthCode table;
    ASSERT_FALSE(buildCodeTable(lengths, table).any());
    EXPECT_EQ(table.indexBits, PTTableBits);
    EXPECT_EQ(table.subBits, MaxCodeLength - PTTableBits);

    // Canonical codes: symbol s < 15 is s 1-bits then a 0-bit; 15 and 16 are sixteen bits, 1..10
    // and 1..11.
    packtools::BitWriter bits;
    const unsigned order[] = {16, 0, 14, 7, 15, 8, 1, 13};
    for (const unsigned s : order) {
        if (s < 15) {
            bits.putBits(s + 1, ((1u << (s + 1)) - 1) ^ 1u);
        } else {
            bits.putBits(16, s == 15 ? 0xFFFE : 0xFFFF);
        }
    }
    const std::vector<std::uint8_t> bytes = bits.finish();
    BitReader reader(bytes.data(), bytes.size());
    for (const unsigned s : order) {
        reader.refill();
        EXPECT_EQ(readSymbol(reader, table), s);
    }
    EXPECT_EQ(reader.consumedBits(), 16u + 1 + 15 + 8 + 16 + 9 + 2 + 14);
}

// An alphabet sent as one symbol decodes to it from no bits.
TEST(CodeTable, ASingleSymbolTakesNoBits) {
    CodeLengthCode table;
    setSingleSymbol(table, 7);
    const std::vector<std::uint8_t> bytes{0xA5};
    BitReader reader(bytes.data(), bytes.size());
    reader.refill();
    EXPECT_EQ(readSymbol(reader, table), 7u);
    EXPECT_EQ(readSymbol(reader, table), 7u);
    EXPECT_EQ(reader.consumedBits(), 0u);
}

}  // namespace
}  // namespace tindra::lh4
