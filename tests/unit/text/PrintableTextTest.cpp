// The printable filter: what each kind of byte a drive, a record or a file name may carry becomes
// on its way to a terminal, and that nothing but printable ASCII (and a meant line break) passes.
#include <gtest/gtest.h>

#include <string>

#include "text/PrintableText.h"

namespace tindra {
namespace {

struct FilterCase {
    const char* name;
    std::string text;
    std::string oneLine;     // printableAscii
    std::string manyLines;   // printableLines
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class Filter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(Filter, ShowsOnlyPrintableAscii) {
    const FilterCase& c = GetParam();
    EXPECT_EQ(printableAscii(c.text), c.oneLine);
    EXPECT_EQ(printableLines(c.text), c.manyLines);
    // Shown once is shown for good: a second pass changes nothing.
    EXPECT_EQ(printableAscii(printableAscii(c.text)), c.oneLine);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, Filter,
    ::testing::Values(
        FilterCase{"PlainIdentityUnchanged", "NORLO   DVD-RW VKM-310  KV22", "NORLO   DVD-RW VKM-310  KV22",
                   "NORLO   DVD-RW VKM-310  KV22"},
        FilterCase{"EscapeThatSetsTheTitle", "A\x1b]2;owned\x07Z", "A?]2;owned?Z", "A?]2;owned?Z"},
        FilterCase{"BellAlone", "ring\x07", "ring?", "ring?"},
        FilterCase{"CarriageReturnThatForgesALine", "failed\r\x1b[2KUpdate Successful",
                   "failed??[2KUpdate Successful", "failed??[2KUpdate Successful"},
        FilterCase{"LineFeedWhereNoBreakIsMeant", "KV22\nUpdate Successful", "KV22?Update Successful",
                   "KV22\nUpdate Successful"},
        FilterCase{"OneByteControlSequenceIntroducer", "A\x9b" "2J", "A?2J", "A?2J"},
        FilterCase{"Delete", "A\x7f" "B", "A?B", "A?B"},
        FilterCase{"ZeroByteIsNoEnd", std::string("DVD\0RW VKM-310", 14), "DVD?RW VKM-310", "DVD?RW VKM-310"},
        FilterCase{"HighBytesOfAnotherEncoding", "J\xc3\xb6rg \x80\xa0\xff", "J??rg ???", "J??rg ???"},
        FilterCase{"TabAndFormFeed", "a\tb\fc", "a?b?c", "a?b?c"},
        FilterCase{"TildeAndBlankAreTheEnds", "~ ", "~ ", "~ "}),
    [](const ::testing::TestParamInfo<FilterCase>& param) { return std::string(param.param.name); });

TEST(Filter, EveryByteIsItselfOrTheReplacementAndTheLengthStays) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
    const std::string oneLine = printableAscii(all);
    const std::string manyLines = printableLines(all);
    ASSERT_EQ(oneLine.size(), all.size());
    ASSERT_EQ(manyLines.size(), all.size());
    for (int byte = 0; byte < 256; ++byte) {
        const bool printable = byte >= 0x20 && byte <= 0x7E;
        EXPECT_EQ(oneLine[byte], printable ? static_cast<char>(byte) : ReplacementCharacter) << byte;
        EXPECT_EQ(manyLines[byte], printable || byte == '\n' ? static_cast<char>(byte) : ReplacementCharacter) << byte;
    }
}

}  // namespace
}  // namespace tindra
