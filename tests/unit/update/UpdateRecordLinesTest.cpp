// The update record's lines: written and read back, torn and foreign lines passed over, and the
// record cut down to its last whole updates.
#include <gtest/gtest.h>

#include "update/UpdateRecordLines.h"

namespace tindra {
namespace {

// Builds one whole record line with a fixed time, the given id and event, and any extra fields.
// The three key fields are set last, so same-named entries in `more` are overwritten rather than
// kept.
std::string line(const std::string& id, const std::string& event, RecordFields more = {}) {
    more["time"] = "2026-12-13T10:00:00.000Z";
    more["id"] = id;
    more["event"] = event;
    return recordLine(more);
}

TEST(UpdateRecordLines, ALineReadsBackAsWrittenWithItsKeyFieldsFirst) {
    const RecordFields fields{{"time", "T"}, {"id", "2026 0:1"}, {"event", "failed"},
                              {"message", "Error 972!!!\nPlease \"contact\" \\ \x01\xE9"}, {"exit", "5"}};
    const std::string text = recordLine(fields);
    // rfind with position 0 can only match at the start, so this checks that time, id and event
    // open the line in that order, ahead of message and exit.
    EXPECT_EQ(text.rfind("{\"time\":\"T\",\"id\":\"2026 0:1\",\"event\":\"failed\",", 0), 0u) << text;
    EXPECT_NE(text.find("\"exit\":5"), std::string::npos) << "a whole number stays a number";
    EXPECT_EQ(text.back(), '\n');
    // The trailing newline is cut off before parsing. Equal maps show that the quote, backslash,
    // newline and high bytes all come back unchanged, and that the number 5 reads back as the text
    // "5".
    EXPECT_EQ(parseRecordLine(text.substr(0, text.size() - 1)), fields);
}

// A line stays one line of valid JSON, all of it printable ASCII, whatever bytes a drive or a
// message put into its fields: controls and high bytes are escaped as \u00XX and read back as they were.
TEST(UpdateRecordLines, ControlBytesAreEscapedAndReadBackAsTheyWere) {
    // The product holds an embedded NUL, so its length of 7 is given explicitly. The message is
    // split after \x9b because, in one literal, the hex escape would also swallow the '2' that
    // follows.
    const RecordFields fields{{"time", "T"}, {"id", "x"}, {"event", "failed"},
                              {"product", std::string("DVD\0RW\x7f", 7)},
                              {"message", "failed\r\x1b[2KUpdate Successful\x07\x9b" "2J"}};
    const std::string text = recordLine(fields);
    ASSERT_EQ(text.back(), '\n');
    const std::string written = text.substr(0, text.size() - 1);
    // Every byte between the braces must fall in 0x20..0x7E, so none of the raw control or high
    // bytes above may survive.
    for (const char c : written) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte >= 0x20 && byte <= 0x7E) << "raw byte " << unsigned(byte) << " in " << written;
    }
    for (const char* escaped : {"\\u0000", "\\u007f", "\\u000d", "\\u001b", "\\u0007", "\\u009b"}) {
        EXPECT_NE(written.find(escaped), std::string::npos) << escaped << " in " << written;
    }
    EXPECT_EQ(parseRecordLine(written), fields);
}

TEST(UpdateRecordLines, WhatIsNotOneWholeObjectIsNoLine) {
    const std::string whole = line("a", "start");
    for (const std::string& bad : {whole.substr(0, whole.size() / 2), std::string("{\"a\":[1]}"),
                                   std::string("{\"a\":\"b\"} x"), std::string("{\"a\":\"\\q\"}"), std::string(""),
                                   std::string("{\"a\":\"\\u12\"}")}) {
        EXPECT_FALSE(parseRecordLine(bad)) << bad;
    }
}

// "b" has no start line and is dropped. The blocks line of "a" replaces its target revision KV23
// with KV24. The commit line of "d" is cut to 30 bytes. That leaves three updates, in the order of
// their start lines.
TEST(UpdateRecordLines, UpdatesFollowTheirStartLinesAndATornLastLineIsPassedOver) {
    const std::string text = line("a", "start", {{"drive", "0:1"}, {"revision", "KV22"}, {"installing", "KV23"}}) +
                             line("b", "blocks") +  // belongs to no start
                             line("a", "blocks", {{"installing", "KV24"}}) + line("a", "commit") +
                             line("c", "start") + line("c", "verified") + line("a", "reported") +
                             line("d", "start") + line("d", "commit").substr(0, 30);
    const auto updates = readUpdates(text);
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_EQ(updates[0].id, "a");
    EXPECT_EQ(updates[0].drive, "0:1");
    EXPECT_EQ(updates[0].fromRevision, "KV22");
    EXPECT_EQ(updates[0].toRevision, "KV24") << "the blocks line names what is sent";
    EXPECT_EQ(updates[0].lastEvent, "commit");
    // The reported line sets the flag but leaves lastEvent at commit, so "a" is still unfinished.
    // "c" ended on verified and counts as finished.
    EXPECT_TRUE(updates[0].reported);
    EXPECT_FALSE(updates[0].finished());
    EXPECT_TRUE(updates[1].finished());
    EXPECT_EQ(updates[2].lastEvent, "start") << "the torn commit line is not read";
}

TEST(UpdateRecordLines, CuttingDownKeepsTheNewestWholeUpdates) {
    std::string text;
    for (const char* id : {"1", "2", "3"}) text += line(id, "start") + line(id, "verified");
    // Every id is one character and the time is fixed, so every start-and-verified pair has this
    // same length. A limit of twice that keeps exactly pairs 2 and 3.
    const std::size_t oneUpdate = (line("3", "start") + line("3", "verified")).size();
    EXPECT_EQ(lastUpdates(text, 2 * oneUpdate), line("2", "start") + line("2", "verified") + line("3", "start") +
                                                    line("3", "verified"));
    // One byte short of a whole update fits none, so nothing is kept. A torn tail is dropped even
    // when the limit would hold it.
    EXPECT_EQ(lastUpdates(text, oneUpdate - 1), "");
    EXPECT_EQ(lastUpdates(text + "{\"torn", 10 * oneUpdate), text);
}

}  // namespace
}  // namespace tindra
