// The bounded line reader: lines in pieces, several at once, and a line past the bound reported
// without being held.
#include <gtest/gtest.h>

#include <string>

#include "remote/LineReader.h"

namespace tindra::remote {
namespace {

using Next = std::optional<std::variant<std::string, OverLongLine>>;

TEST(LineReader, LinesComeWholeWhateverPiecesTheyArriveIn) {
    LineReader reader(8);
    reader.feed("sc");
    EXPECT_EQ(reader.next(), Next());
    reader.feed("an\nexit\n\nupd");
    EXPECT_EQ(reader.next(), Next("scan"));
    EXPECT_EQ(reader.next(), Next("exit"));
    EXPECT_EQ(reader.next(), Next(""));
    EXPECT_EQ(reader.next(), Next());
    EXPECT_TRUE(reader.partialLine());
    reader.feed("ate\n");
    EXPECT_EQ(reader.next(), Next("update"));
    EXPECT_FALSE(reader.partialLine());
}

TEST(LineReader, ALineAtTheBoundPassesAndOneByteMoreIsOverLongForGood) {
    LineReader reader(8);
    reader.feed("12345678\n123456789");
    EXPECT_EQ(reader.next(), Next("12345678"));
    EXPECT_EQ(reader.next(), Next(OverLongLine{}));
    reader.feed("\nscan\n");
    EXPECT_EQ(reader.next(), Next(OverLongLine{}));
}

}  // namespace
}  // namespace tindra::remote
