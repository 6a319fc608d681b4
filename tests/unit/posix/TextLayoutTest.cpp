// Text for the terminal: drive bytes made harmless, lines broken at word boundaries.
#include <gtest/gtest.h>

#include "platform/terminal/TextLayout.h"

namespace tindra::terminal {
namespace {

// Both edges of the printable range are checked: a blank and "~" stay, and NUL, DEL, 0x80 and 0xff
// become "?".
TEST(Printable, EveryByteOutsidePrintableAsciiBecomesThePlaceholder) {
    EXPECT_EQ(printableAscii("NORLO   DVD-RW VKM-310  KV22"), "NORLO   DVD-RW VKM-310  KV22");
    // Each control byte becomes one "?": ESC and BEL inside the text, then tab, CR and LF at the
    // end, so ten bytes give ten characters.
    EXPECT_EQ(printableAscii(std::string("N\x1b]2;X\x07", 7) + "\t\r\n"), "N?]2;X????");
    // The explicit length 6 keeps the leading NUL, at which a plain C string would stop.
    EXPECT_EQ(printableAscii(std::string("\0\x7f\x80\xff~ ", 6)), "????~ ");
}

struct WrapCase {
    const char* name;
    std::string line;
    std::size_t width;
    std::string indent;
    std::vector<std::string> pieces;
};

// Lets gtest name a failing case by its name field instead of dumping the struct's bytes.
void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

class WrapLine : public ::testing::TestWithParam<WrapCase> {};

// Width 0 means no wrapping, so the size check applies only to a positive width.
TEST_P(WrapLine, BreaksAtTheLastBlankInReach) {
    const WrapCase& c = GetParam();
    const auto pieces = wrapLine(c.line, c.width, c.indent);
    EXPECT_EQ(pieces, c.pieces);
    for (const auto& piece : pieces) {
        if (c.width > 0) {
            EXPECT_LE(piece.size(), c.width) << piece;
        }
    }
}

// The blank or run of blanks at a break is dropped, while blanks inside a piece stay; "abcd efgh"
// at width 4 still breaks at the blank just past the reach.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrapLine,
    ::testing::Values(
        WrapCase{"FitsWhole", "Update Successful.", 18, "", {"Update Successful."}},
        WrapCase{"NoWidthKeepsTheLine", "The device does not match with this FW !!! ", 0, "",
                 {"The device does not match with this FW !!! "}},
        WrapCase{"BlankJustPastTheWidth", "abcd efgh", 4, "", {"abcd", "efgh"}},
        WrapCase{"BreakAtWords", "Please re-boot your computer and that all", 16, "",
                 {"Please re-boot", "your computer", "and that all"}},
        WrapCase{"RunOfBlanksDroppedAtTheBreak", "one   two", 5, "", {"one", "two"}},
        WrapCase{"LeadingBlanksKept", " Status: Upload...", 12, "", {" Status:", "Upload..."}},
        WrapCase{"WordLongerThanTheWidthIsCut", "abcdefghij", 4, "", {"abcd", "efgh", "ij"}},
        WrapCase{"ContinuationIndent", " * 1) NORLO   DVD-RW VKM-310  KV22", 20, "   ",
                 {" * 1) NORLO   DVD-RW", "   VKM-310  KV22"}},
        WrapCase{"IndentTooWideForTheWidthIsDropped", "aaaa bbbb cccc", 6, "    ", {"aaaa", "bbbb", "cccc"}}),
    [](const ::testing::TestParamInfo<WrapCase>& param) { return std::string(param.param.name); });

TEST(WrapText, EachLineOnItsOwnAndPrintable) {
    // Each newline-separated line is wrapped on its own: at width 12 "Please contact" would take
    // 14 characters, so "Please" stands alone.
    EXPECT_EQ(wrapText("Error 911!\nPlease contact your vendor!", 12),
              (std::vector<std::string>{"Error 911!", "Please", "contact your", "vendor!"}));
    // Width 0 only filters, and the trailing newline leaves an empty last line.
    EXPECT_EQ(wrapText(std::string("a\x1b[2Jb\n"), 0), (std::vector<std::string>{"a?[2Jb", ""}));
}

}  // namespace
}  // namespace tindra::terminal
