// Text from outside the program (a drive's INQUIRY answer, an update record someone edited) reaches
// the window model, message boxes, --history and the texts of --check and --yes only through the
// printable filter: no control byte gets through raw, and a zero byte hides nothing behind it. The
// JSON documents keep such bytes, escaped.
#include <cstdlib>
#include <fstream>

#include "ControlBytes.h"
#include "UnattendedFixture.h"
#include "update/UpdateRecordLines.h"

namespace tindra::scenarios {
namespace {

const std::string RecordPath = "C:\\ProgramData\\Tindra\\updates.jsonl";

::testing::AssertionResult contains(const std::string& text, const std::string& part) {
    if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << ::testing::PrintToString(part) << " not in "
                                         << ::testing::PrintToString(text);
}

// A drive whose vendor field clears the screen, rings, returns the cursor and opens a one-byte
// CSI, and whose product puts a zero byte before its model.
const std::string HostileVendor("N\x1b[2J\x07\r\x9b", 8);
std::string hostileProduct(const std::string& model) { return std::string("DVD\0RW ", 7) + model; }

struct HostileDrive : Unattended {
    void addHostileDrive() {
        useFamily("A");
        sim::DriveConfig& drive = addDrive(0);
        drive.vendor = HostileVendor;
        drive.product = hostileProduct(set.profile.TargetModel);
    }
    // The list entry as the filter shows it: the product and the revision after the zero byte;
    // the revision the drive reports before its update unless another is named.
    std::string shownIdentity(std::string revision = {}) const {
        std::string product = "DVD?RW " + set.profile.TargetModel;
        product.resize(16, ' ');
        return "N?[2J???" + product + (revision.empty() ? set.profile.revision.substr(0, 2) + "00" : revision);
    }
};

// The runs of --check and --yes, whose documents the schema test reads.
struct UnattendedHostileDrive : HostileDrive {};

TEST_F(HostileDrive, TheWindowListsTheWholeIdentityWithControlBytesReplaced) {
    addHostileDrive();
    EXPECT_EQ(run(), 0);
    // After the update the entry shows what the drive reports once it is back.
    ASSERT_EQ(form().cbDrv.items.size(), 1u);
    EXPECT_EQ(form().cbDrv.items[0], shownIdentity(set.profile.revision));
    EXPECT_TRUE(holdsNoControlByte(form().StatusBar1Text));
    // The record names the drive as the list does, trailing blanks dropped.
    const auto start = parseRecordLine(system.files[RecordPath].substr(0, system.files[RecordPath].find('\n')));
    ASSERT_TRUE(start);
    EXPECT_EQ(start->at("vendor"), "N?[2J???");
    EXPECT_EQ(start->at("product"), "DVD?RW " + set.profile.TargetModel);
    EXPECT_TRUE(holdsNoControlByte(system.files[RecordPath]));
}

TEST_F(UnattendedHostileDrive, TheCheckReportShowsTheFilteredIdentity) {
    addHostileDrive();
    EXPECT_EQ(start({"--check"}), 0);
    EXPECT_TRUE(contains(system.console, "Drive 0:0: " + shownIdentity() + "\n"));
    EXPECT_TRUE(holdsNoControlByte(system.console));
}

TEST_F(UnattendedHostileDrive, TheUnattendedSummaryIsFilteredAndTheDocumentKeepsTheBytesEscaped) {
    addHostileDrive();
    EXPECT_EQ(start({"--yes", "--json"}), 0);
    EXPECT_TRUE(contains(system.errorConsole, "Drive 0:0 (" + shownIdentity() + "): "));
    EXPECT_TRUE(holdsNoControlByte(system.errorConsole));
    // The document on standard output: every byte escaped, nothing cut at the zero byte.
    EXPECT_TRUE(contains(system.console, "\"identity\":\"N\\u001b[2J\\u0007\\u000d\\u009bDVD\\u0000RW " +
                                             set.profile.TargetModel));
    EXPECT_TRUE(holdsNoControlByte(system.console));
}

// A record whose fields were written by someone else: escaped controls and raw ones (the reader
// takes both), a message that would forge a success line, a zero byte before the product's model.
std::string forgedRecord() {
    return "{\"time\":\"2026-12-01T10:00:00.000Z\\u001b]2;owned\\u0007\",\"id\":\"forged\",\"event\":\"start\","
           "\"drive\":\"0:0\r\",\"vendor\":\"NORLO\\u009b2K\",\"product\":\"DVD\\u0000RW LHM-610\","
           "\"revision\":\"KA\x1b" "00\",\"installing\":\"KA31\x07\",\"family\":\"vendor-block\x9b\"}\n"
           "{\"time\":\"2026-12-01T10:00:05.000Z\",\"id\":\"forged\",\"event\":\"failed\","
           "\"message\":\"Error 972!!!\\u000d\\u001b[2KUpdate Successful\",\"exit\":\"5\\u0007\"}\n";
}

TEST_F(Scenario, HistoryShowsAnEditedRecordsFieldsOnlyFiltered) {
    useFamily("A");
    system.files[RecordPath] = forgedRecord();
    slot = packtools::makeSlot(set);
    useSlot(program.package, *slot);
    EXPECT_EQ(startProgram(program, {"tindra.exe", "--history"}), 0);
    EXPECT_TRUE(holdsNoControlByte(system.console));
    const std::string& table = system.console;
    for (const std::string& cell : {std::string("2026-12-01T10:00:00.000Z?]2;owned?"), std::string("0:0?"),
                                    std::string("NORLO?2K DVD?RW LHM-610"), std::string("KA?00"), std::string("KA31?"),
                                    std::string("vendor-block?"),
                                    std::string("failed (exit 5?): Error 972!!!??[2KUpdate Successful")}) {
        EXPECT_TRUE(contains(table, cell));
    }
}

TEST_F(Scenario, TheNoticeOfAnEditedRecordIsFilteredInTheBoxAndOnTheErrorStream) {
    useFamily("A");
    addDrive(0);
    system.files[RecordPath] = forgedRecord();
    EXPECT_EQ(run(false), 0);
    ASSERT_FALSE(ui.messages.empty());
    const std::string& notice = ui.messages[0].text;
    EXPECT_TRUE(holdsNoControlByte(notice));
    EXPECT_TRUE(contains(notice, "NORLO?2K DVD?RW LHM-610"));
    EXPECT_TRUE(contains(notice, "Error 972!!!??[2KUpdate Successful"));
}

TEST_F(UnattendedHostileDrive, TheNoticeOnTheErrorStreamOfAnUnattendedRunIsFiltered) {
    useFamily("A");
    addDrive(0);
    system.files[RecordPath] = forgedRecord();
    start({"--check", "--json"});
    EXPECT_TRUE(contains(system.errorConsole, "NORLO?2K DVD?RW LHM-610"));
    EXPECT_TRUE(holdsNoControlByte(system.errorConsole));
    EXPECT_TRUE(holdsNoControlByte(system.console));
}

}  // namespace
}  // namespace tindra::scenarios
