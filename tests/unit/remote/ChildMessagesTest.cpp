// The child's messages to the window: every kind survives the line, texts of any bytes come back
// byte for byte and reach the display only filtered, and a line that is not exactly a message of
// the protocol is no message.
#include <gtest/gtest.h>

#include <string>

#include "remote/ChildMessages.h"
#include "remote/WireText.h"
#include "text/Messages.h"

namespace tindra::remote {
namespace {

// Every byte value from 0 to 255 once, in order, so a text carries NUL, CR, LF, the percent sign
// and high bytes through the line.
std::string allBytes() {
    std::string bytes;
    for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
    return bytes;
}

TEST(ChildMessages, EveryKindComesBackAsSent) {
    // Edge values of each kind: empty and all-byte texts, the last list position,
    // MaxProgressValue, the three button states and a box with no caption.
    const ChildMessage messages[] = {
        Ready{},
        DriveListCleared{},
        DriveEntry{"0:1 NORLO DVD-RW VKM-310 KV22"},
        DriveEntry{""},
        DriveEntry{allBytes()},
        DriveListShown{true},
        DriveListShown{false},
        DriveSelected{},
        DriveSelected{0},
        DriveSelected{MaxListPositions - 1},
        FieldText{TextField::Status, "Uploading block 12 of 52"},
        FieldText{TextField::Panel, "Can't recognize device!"},
        FieldText{TextField::Revision, "KV23"},
        Progress{0, 0, 0},
        Progress{26, 0, 52},
        Progress{MaxProgressValue, 5, MaxProgressValue},
        Buttons{true, false},
        Buttons{false, true},
        Buttons{false, false},  // the panel shown, both buttons disabled (the update runs)
        Buttons{false, false, false},  // the panel hidden
        MessageBox{QuestionId::Administrator, {MessageAdministrator, MessageCaption, MessageIcon::Information,
                                               MessageButtons::YesNo}},
        MessageBox{QuestionId::OlderImage, {MessageOlderImage, "Tindra", MessageIcon::Information, MessageButtons::YesNo}},
        MessageBox{QuestionId::SameImage, {MessageSameImage, "Tindra", MessageIcon::Information, MessageButtons::YesNo}},
        MessageBox{QuestionId::Restart, {MessageUpdateSuccessful, RestartCaption, MessageIcon::Information,
                                         MessageButtons::YesNo}},
        // No caption of its own, a line break, a trailing blank: all kept.
        MessageBox{QuestionId::Notice, {MessageError911, std::nullopt, MessageIcon::None, MessageButtons::Ok}},
        MessageBox{QuestionId::Notice, {MessageDeviceDoesNotMatch, "-", MessageIcon::None, MessageButtons::Ok}},
        MessageBox{QuestionId::Notice, {"", "", MessageIcon::None, MessageButtons::Ok}},
        End{0},
        End{255},
    };
    // A message must encode to one line within MaxMessageLine with no CR or LF, since the reader
    // splits at line ends, and must decode equal to what was sent.
    for (const ChildMessage& message : messages) {
        const std::string line = encodeMessage(message);
        // Puts the encoded line on any failure below, so a broken case is seen by its wire form.
        SCOPED_TRACE(line);
        EXPECT_LE(line.size(), MaxMessageLine);
        EXPECT_EQ(line.find_first_of("\n\r"), std::string::npos);
        const auto decoded = decodeMessage(line);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, message);
    }
}

// Fields come as kind, question, icon and buttons, then the caption and last the text, each text
// marked by "=" with blank, line break and "%" written as upper-case escapes; "?" passes raw.
TEST(ChildMessages, TheLineShowsTheFieldsInTheirOrder) {
    EXPECT_EQ(encodeMessage(MessageBox{QuestionId::Restart, {"Reboot?\nNow", "Tindra ", MessageIcon::Information,
                                                             MessageButtons::YesNo}}),
              "message restart information yes-no =Tindra%20 =Reboot?%0ANow");
    // An absent caption is written as a lone "-", which a present caption is not, since it always
    // starts with "=".
    EXPECT_EQ(encodeMessage(MessageBox{QuestionId::Notice, {"100%", std::nullopt, MessageIcon::None, MessageButtons::Ok}}),
              "message notice none ok - =100%25");
    EXPECT_EQ(encodeMessage(Progress{3, 1, 9}), "progress 3 1 9");
    EXPECT_EQ(encodeMessage(Buttons{true, false}), "buttons on off");
    EXPECT_EQ(encodeMessage(Buttons{false, false}), "buttons off off");
    // The third field of Buttons false gives "hidden" alone, with no on/off words.
    EXPECT_EQ(encodeMessage(Buttons{false, false, false}), "buttons hidden");
    EXPECT_EQ(encodeMessage(DriveListShown{false}), "drive-list hidden");
    EXPECT_EQ(encodeMessage(End{3}), "end 3");
}

// The encoder cuts and clamps, because the reader refuses out-of-range lines outright, as the
// lines in ALineThatIsNotExactlyAMessageIsNone show.
TEST(ChildMessages, TheSenderKeepsTheBoundsTheReaderChecks) {
    // A text beyond MaxTextBytes of bytes that each take three characters is cut, and the line fits.
    const std::string longText(MaxTextBytes + 500, '\x1b');
    // ESC bytes each take three characters once escaped, so an uncut caption and text would
    // overrun the line; both are cut to MaxTextBytes.
    const std::string line = encodeMessage(MessageBox{QuestionId::Notice, {longText, longText, MessageIcon::None,
                                                                           MessageButtons::Ok}});
    EXPECT_LE(line.size(), MaxMessageLine);
    const auto decoded = decodeMessage(line);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(std::get<MessageBox>(*decoded).box.text, longText.substr(0, MaxTextBytes));
    // A position outside its range goes to the nearer end; a range upside down becomes empty.
    EXPECT_EQ(decodeMessage(encodeMessage(Progress{70, 0, 52})), ChildMessage(Progress{52, 0, 52}));
    // A minimum 9 above the maximum 4 collapses the range to 4..4, with the position at 4.
    EXPECT_EQ(decodeMessage(encodeMessage(Progress{0, 9, 4})), ChildMessage(Progress{4, 4, 4}));
    // Position 1000 becomes MaxListPositions - 1, since "selected 64" is refused by the reader.
    EXPECT_EQ(decodeMessage(encodeMessage(DriveSelected{1000})), ChildMessage(DriveSelected{MaxListPositions - 1}));
    // A hidden panel has no button that can be clicked, whatever its buttons were before.
    EXPECT_EQ(decodeMessage(encodeMessage(Buttons{true, true, false})), ChildMessage(Buttons{false, false, false}));
}

// Only the exact spelling the encoder writes is a message: one blank between fields, lower-case
// words, the right count of arguments, no leading zero or sign, escapes complete and upper-case,
// raw control or non-ASCII bytes refused, and numbers past their bounds refused rather than
// wrapped.
TEST(ChildMessages, ALineThatIsNotExactlyAMessageIsNone) {
    // Every byte here is legal, but with the prefix the line is longer than MaxMessageLine.
    const std::string tooLong = "drive =" + std::string(MaxMessageLine, 'a');
    const char* const lines[] = {
        "", " ", "ready ", " ready", "ready  ", "READY", "ready now", "drives-clear x",
        "drive", "drive KV22", "drive =a b", "drive =a\tb", "drive =%0a", "drive =%4", "drive =%41",
        "drive =%ZZ", "drive =\x1b[2J", "drive =\xc3\xa9",
        "selected", "selected -1", "selected 01", "selected 64", "selected all",
        "status", "panel =a =b", "revision KV23",
        "progress 1 2", "progress 5 0 4", "progress 1 2 3", "progress 0 3 2", "progress x 0 1",
        "progress 1000000001 0 1000000001", "progress 4294967297 0 1",
        "buttons on", "buttons yes no", "buttons on off on", "buttons hidden on", "buttons hidden off off",
        "buttons shown", "buttons off hidden", "buttons HIDDEN",
        "drive-list", "drive-list on", "drive-list shown hidden", "drive-list =shown", "drive-list Hidden",
        "message notice none ok =t", "message question none ok - =t", "message notice blue ok - =t",
        "message notice none cancel - =t", "message notice none ok x =t", "message notice none ok - t",
        "message notice none ok - =t =u",
        "end", "end 256", "end -1", "end 1 2", "exit 0", "scan",
    };
    for (const char* line : lines) {
        EXPECT_FALSE(decodeMessage(line).has_value()) << '"' << line << '"';
    }
    EXPECT_FALSE(decodeMessage(tooLong).has_value());
    // The explicit length 6 keeps the trailing NUL, so this checks an embedded NUL rather than a
    // bare "ready".
    EXPECT_FALSE(decodeMessage(std::string("ready\0", 6)).has_value());
}

TEST(ChildMessages, ATextIsShownOnlyThroughThePrintableFilterWithItsLineBreaks) {
    // The wire keeps control bytes exactly; only displayableText replaces them.
    const auto decoded = decodeMessage(encodeMessage(FieldText{TextField::Status, "KV\x1b]0;owned\x07\n23\r\xff"}));
    ASSERT_TRUE(decoded.has_value());
    // ESC, BEL, CR and 0xff each become "?", while the LF stays as a line break.
    EXPECT_EQ(displayableText(std::get<FieldText>(*decoded).text), "KV?]0;owned?\n23??");
    // Line breaks alone pass unchanged.
    EXPECT_EQ(displayableText("\n\n"), "\n\n");
    // A message text already made of printable lines comes through as it is.
    EXPECT_EQ(displayableText(MessageError911), MessageError911);
}

}  // namespace
}  // namespace tindra::remote
