// The pieces of a command record line: the text of a message (whatever bytes it holds) as a JSON
// string that keeps the line valid, and the short digest of the data sent; the record's file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drive/CommandRecord.h"
#include "fakes/VirtualSystem.h"

namespace tindra {
namespace {

TEST(JsonString, KeepsTheLineOneValidLine) {
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"", "\"\""},
        {"Error 911!\nPlease contact your vendor!", "\"Error 911!\\nPlease contact your vendor!\""},
        {"say \"no\" \\ yes", "\"say \\\"no\\\" \\\\ yes\""},
        {"tab\there\r", "\"tab\\u0009here\\u000d\""},
        {"FW \xE9t\xE9", "\"FW \\u00e9t\\u00e9\""},
        {std::string("nul\0byte", 8), "\"nul\\u0000byte\""},
        {"del\x7F", "\"del\\u007f\""},
    };
    for (const auto& c : cases) EXPECT_EQ(jsonString(c.text), c.json) << c.text;
}

TEST(CommandRecordFile, IsKeptFromOtherUsersAndCarriesWarningsAsLines) {
    fakes::VirtualSystem system;
    system.environment[CommandRecordVariable] = "record.jsonl";
    CommandRecord record;
    record.open(system);
    // What the drives answered is nobody else's business.
    EXPECT_EQ(system.readers.at("record.jsonl"), FileReaders::OwnerOnly);
    record.warning("outfile is not written: it is a symbolic link.");
    record.end(0);
    const std::string text = system.files.at("record.jsonl");
    EXPECT_NE(text.find(",\"event\":\"warning\",\"text\":\"outfile is not written: it is a symbolic link.\"}\n"),
              std::string::npos)
        << text;
}

TEST(ShortDigest, IsFnv1a64) {
    const auto digest = [](const std::string& text) {
        return shortDigest(std::vector<std::uint8_t>(text.begin(), text.end()));
    };
    EXPECT_EQ(digest(""), "cbf29ce484222325");
    EXPECT_EQ(digest("a"), "af63dc4c8601ec8c");
    EXPECT_EQ(digest("foobar"), "85944171f73967e8");
    // One changed byte in a block of zeros changes the digest.
    std::vector<std::uint8_t> block(0x8000, 0);
    const std::string zeros = shortDigest(block);
    block[0x7FFF] = 1;
    EXPECT_NE(shortDigest(block), zeros);
}

}  // namespace
}  // namespace tindra
