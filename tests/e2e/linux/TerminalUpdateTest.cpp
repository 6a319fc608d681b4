// The real Linux program updates an emulated drive through its terminal front-end: the loadable
// emulated layer in the program's folder, answers from a pipe, the result read back from the
// layer's state file and the drive's flash. The layer runs 100 times faster than real time, so a
// run costs the program's own waits (a few seconds), not the drive's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "ControlBytes.h"
#include "PackageBuilder.h"
#include "ProgramRun.h"
#include "package/FirmwareSlot.h"
#include "package/ImageHeaderFormat.h"
#include "package/SectionDecoder.h"
#include "package/SectionFormat.h"

namespace tindra::e2e {
namespace {

const std::string Program = TINDRA_PROGRAM;
const std::filesystem::path EmulatedLayer = TINDRA_EMULATED_LAYER;
const std::filesystem::path SlotFile = TINDRA_SLOT_FILE;
const std::map<std::string, std::string> CLocale{{"LC_ALL", "C"}};

const std::string AdministratorBox =
    "--- Message box \"Tindra\" (information) ---\n"
    "User is required to have Administrator rights in order to execute the firmware flash utility successfully.\n"
    "--- [ Yes ]  [ No ] ---\n";
const std::string SuccessBox =
    "--- Message box \"Tindra \" (information) ---\n"
    "Update Successful.\n"
    "Please re-boot your computer and that all unsaved data should be saved before rebooting the system.\n"
    "--- [ Yes ]  [ No ] ---\n";
const std::string Error972Box =
    "--- Message box \"Error\" ---\n"
    "Error 972!!!\nPlease contact your vendor immediately!\n"
    "--- [ OK ] ---\n";
const std::string Error911Box =
    "--- Message box \"Error\" ---\n"
    "Error 911!\nPlease contact your vendor!\n"
    "--- [ OK ] ---\n";
const std::string StillOldRevisionBox =
    "--- Message box \"Tindra\" (information) ---\n"
    "The drive still reports KV22.\nThe update to KV23 did not take effect!\n"
    "--- [ OK ] ---\n";
const std::string OtherRevisionBox =
    "--- Message box \"Tindra\" (information) ---\n"
    "The drive reports KV24 instead of KV23.\nFlash may error, please contact your vendor immediately!\n"
    "--- [ OK ] ---\n";
const std::string OlderImageBox =
    "--- Message box \"Tindra\" (information) ---\n"
    "The FW is older than previous one. Do you want to continue?\n"
    "--- [ Yes ]  [ No ] ---\n";

// One emulated VKM-310 drive at adapter 0, target 1, carrying the first section's key, that
// reports `newRevision` after a good commit (its old one when empty).
std::string layerConfig(const std::string& revision, const std::string& fault, const std::string& newRevision = "KV23") {
    std::string text =
        "[layer]\n"
        "time_scale = 100\n"
        "state = state.ini\n"
        "[drive 0:1]\n"
        "product = DVD-RW VKM-310\n"
        "revision = " + revision + "\n"
        "key = 12 34 56\n";
    if (!newRevision.empty()) text += "new_revision = " + newRevision + "\n";
    if (!fault.empty()) text += "fault = " + fault + "\n";
    return text;
}

// The `key = value` lines of one section of the state file.
std::map<std::string, std::string> stateOf(const std::filesystem::path& stateFile, const std::string& section) {
    std::map<std::string, std::string> values;
    std::istringstream lines(readFile(stateFile));
    std::string line;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '[') {
            inside = line == "[" + section + "]";
        } else if (inside) {
            const auto equals = line.find(" = ");
            if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 3);
        }
    }
    return values;
}

// What a VKM-310 drive keyed 12 34 56 must hold after a good update: the package section for its
// key, decoded, at the offsets of the compiled-in header; the erased state (FFh) everywhere else.
std::vector<std::uint8_t> expectedFlash() {
    const std::string slotBytes = readFile(SlotFile);
    if (slotBytes.size() != sizeof(FirmwareSlot)) return {};
    auto slot = std::make_unique<FirmwareSlot>();
    std::memcpy(slot.get(), slotBytes.data(), sizeof(FirmwareSlot));
    const std::span<const std::uint8_t> package(slot->FirmwareImage, FirmwareImageSize);
    const ImageHeaderFields header = decodeImageHeaderFields(slot->ImageHeader);
    for (const auto& section : packtools::listSections(package)) {
        if (section.keyField[0] != 0x12 || section.keyField[2] != 0x34 || section.keyField[4] != 0x56) continue;
        std::vector<std::uint8_t> decoded(std::uint64_t{section.decodedSize} + 256, 0);
        std::ostringstream messages, progress;
        const auto report = lh4::decodeLh4(package.subspan(section.start + SectionHeaderSize, section.compressedSize),
                                           decoded, section.decodedSize, messages, progress);
        if (report.failed) return {};
        std::vector<std::uint8_t> flash(FirmwareImageSize, 0xFF);
        const std::uint32_t uploaded = header.length / header.blockSize * header.blockSize;
        std::copy_n(decoded.begin() + header.startOffset, uploaded, flash.begin() + header.startOffset);
        return flash;
    }
    return {};
}

// The texts must appear in this order in the output.
::testing::AssertionResult inOrder(const std::string& output, const std::vector<std::string>& texts) {
    std::size_t from = 0;
    for (const auto& text : texts) {
        const auto at = output.find(text, from);
        if (at == std::string::npos) return ::testing::AssertionFailure() << "missing, or out of order:\n" << text;
        from = at + text.size();
    }
    return ::testing::AssertionSuccess();
}

struct UpdateCase {
    const char* name;
    std::string revision;  // the drive's before the run
    std::string fault;     // an emulator fault line, or none
    std::string input;     // the user's answers, line by line
    std::vector<std::string> boxes;  // every message box, in order
    int exitStatus;
    std::string newRevision;
    std::string commits, failedCommits, blocksWritten;  // as the state file counts them
    bool flashHoldsImage;
    std::string reportsAfterCommit = "KV23";
};

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class TerminalUpdate : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(TerminalUpdate, RunsToItsEndWithTheMessagesExitStatusLogAndDriveState) {
    const UpdateCase& c = GetParam();
    const auto folder = freshFolder(std::string("update-") + c.name);
    std::filesystem::copy_file(EmulatedLayer, folder / "libwnaspi32.so");
    std::ofstream(folder / "tindra-sim.ini") << layerConfig(c.revision, c.fault, c.reportsAfterCommit);

    const RunResult run = runProgram(Program, folder, {"/lfo"}, c.input, CLocale, 120);

    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.output;
    EXPECT_TRUE(inOrder(run.output, c.boxes)) << run.output;
    // Exactly these boxes: no other box between or after them.
    std::size_t boxes = 0;
    for (std::size_t at = run.output.find("--- Message box"); at != std::string::npos;
         at = run.output.find("--- Message box", at + 1)) {
        ++boxes;
    }
    EXPECT_EQ(boxes, c.boxes.size()) << run.output;
    const std::string log = readFile(folder / "outfile");
    EXPECT_TRUE(std::regex_match(
        log, std::regex("ErrorLevel:" + std::to_string(c.exitStatus) + " [0-2][0-9]:[0-5][0-9]:[0-5][0-9]\n")))
        << log;

    const auto drive = stateOf(folder / "state.ini", "drive 0:1");
    EXPECT_EQ(drive.count("revision") ? drive.at("revision") : "", c.newRevision);
    EXPECT_EQ(drive.count("commits") ? drive.at("commits") : "", c.commits);
    EXPECT_EQ(drive.count("failed_commits") ? drive.at("failed_commits") : "", c.failedCommits);
    EXPECT_EQ(drive.count("blocks_written") ? drive.at("blocks_written") : "", c.blocksWritten);
    if (c.flashHoldsImage) {
        const std::vector<std::uint8_t> expected = expectedFlash();
        ASSERT_EQ(expected.size(), FirmwareImageSize) << "no section for the key 12 34 56 in " << SlotFile;
        const std::string flash = readFile(folder / "state.ini.0-1.flash");
        ASSERT_EQ(flash.size(), FirmwareImageSize);
        const auto differs = std::mismatch(expected.begin(), expected.end(), flash.begin(),
                                           [](std::uint8_t want, char got) { return want == static_cast<std::uint8_t>(got); });
        EXPECT_TRUE(differs.first == expected.end())
            << "the flash differs first at 0x" << std::hex << (differs.first - expected.begin());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, TerminalUpdate,
    ::testing::Values(
        UpdateCase{"SuccessAnsweredNo", "KV22", "", "y\nu\nn\n", {AdministratorBox, SuccessBox}, 0, "KV23", "1", "0",
                   "52", true},
        // The commit fails and the drive still reports its old revision afterwards.
        UpdateCase{"CommitAndRevisionCheckFail", "KV22", "commit_fails", "y\nu\n\n", {AdministratorBox, Error972Box},
                   5, "KV22", "0", "1", "52", false},
        UpdateCase{"ThirdBlockRejected", "KV22", "reject_block at=3", "y\nu\n\n", {AdministratorBox, Error911Box}, 1,
                   "KV22", "0", "0", "2", false},
        // Declined before anything is written: the drive never changed, so the layer keeps no state of it.
        UpdateCase{"OlderImageDeclined", "KV24", "", "y\nu\nn\n", {AdministratorBox, OlderImageBox}, 0, "", "", "",
                   "", false},
        // The drive takes the image and comes back on its old revision, or on one nobody flashed.
        UpdateCase{"BackOnTheOldRevision", "KV22", "", "y\nu\n\n", {AdministratorBox, StillOldRevisionBox}, 1, "KV22",
                   "1", "0", "52", true, ""},
        UpdateCase{"BackOnAnotherRevision", "KV22", "", "y\nu\n\n", {AdministratorBox, OtherRevisionBox}, 5, "KV24",
                   "1", "0", "52", true, "KV24"}),
    [](const ::testing::TestParamInfo<UpdateCase>& param) { return std::string(param.param.name); });

TEST(TerminalUpdate, SuccessShowsTheRunInTheWindowLinesAndTheDriveWithItsNewRevision) {
    const auto folder = freshFolder("update-window");
    std::filesystem::copy_file(EmulatedLayer, folder / "libwnaspi32.so");
    std::ofstream(folder / "tindra-sim.ini") << layerConfig("KV22", "");

    const RunResult run = runProgram(Program, folder, {}, "y\nu\nn\n", CLocale, 120);

    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_TRUE(inOrder(run.output, {" * 1) NORLO   DVD-RW VKM-310  KV22\n", " Update F/W to  KV23\n",
                                     "Update button: disabled\n", "Exit button: disabled\n",
                                     "(close box removed)\n", "Status: Upload...\n", "Status: Update...\n",
                                     "Status: Reload\n", "Drive list: * 1) NORLO   DVD-RW VKM-310  KV23\n",
                                     "Status: Update Successful\n", SuccessBox, "> n\n"}))
        << run.output;
    EXPECT_FALSE(std::filesystem::exists(folder / "outfile")) << "no /lfo, no log";
    EXPECT_TRUE(std::filesystem::exists(folder / "libwnaspi32.so")) << "No to the restart deletes nothing";
}

// The program killed (SIGKILL) at a step of the update; the record in the test's folder holds how
// far it got.
struct KillCase {
    const char* name;
    std::string fault;
    std::uint32_t latencyMs;    // every command of the layer takes this long (emulated time)
    std::string announcedStep;  // the record line after which the program is killed
    std::string howFar;         // what the notice says of it
    // The drive reports KV23 after the kill: 1 always, 0 never, -1 as it happens (the commit line
    // is written before the commit is sent, so the kill may come before the drive got it or after).
    int newRevision;
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class KilledUpdate : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledUpdate, TheNextStartTellsOnceBeforeAnythingElseThenWorksAsBefore) {
    const KillCase& c = GetParam();
    const auto folder = freshFolder(std::string("killed-") + c.name);
    std::filesystem::copy_file(EmulatedLayer, folder / "libwnaspi32.so");
    std::string config = layerConfig("KV22", c.fault);
    config.insert(config.find('\n') + 1, "latency_ms = " + std::to_string(c.latencyMs) + "\n");
    std::ofstream(folder / "tindra-sim.ini") << config;
    const auto record = folder / "updates.jsonl";
    {
        RunningProgram first(Program, folder, {}, CLocale);
        first.write("y\nu\n");
        ASSERT_TRUE(waitForFileText(record, "\"event\":\"" + c.announcedStep + "\"", 60)) << readFile(record);
        first.kill();
    }
    const auto state = stateOf(folder / "state.ini", "drive 0:1");
    const bool onNewRevision = state.count("revision") && state.at("revision") == "KV23";
    if (c.newRevision >= 0) {
        EXPECT_EQ(onNewRevision, c.newRevision == 1);
    }
    // The notice tells what the drive reports now: an update it took over has taken effect.
    const std::string advice =
        onNewRevision ? "The drive now reports KV23: the update took effect." : "Run the update again.";

    const RunResult second = runProgram(Program, folder, {}, "\nn\n", CLocale, 60);
    EXPECT_EQ(second.exitStatus, 0) << second.output;
    const auto notice = second.output.find("--- Message box \"Tindra\" (information) ---\nThe update of drive 0:1");
    ASSERT_NE(notice, std::string::npos) << second.output;
    EXPECT_EQ(second.output.find("--- Message box"), notice) << "the notice is the first box";
    EXPECT_EQ(second.output.find("Update F/W"), std::string::npos) << "and comes before the window";
    EXPECT_TRUE(inOrder(second.output.substr(notice), {"(NORLO DVD-RW VKM-310) from KV22 to KV23", c.howFar,
                                                        advice, AdministratorBox}))
        << second.output;

    const RunResult third = runProgram(Program, folder, {}, "n\n", CLocale, 60);
    EXPECT_EQ(third.exitStatus, 0) << third.output;
    EXPECT_EQ(third.output.find("did not finish"), std::string::npos) << "told once:\n" << third.output;
    EXPECT_TRUE(inOrder(third.output, {AdministratorBox})) << third.output;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, KilledUpdate,
    // The blocks take 52 x 5 ms here, so that the kill comes after a few of them.
    ::testing::Values(KillCase{"WhileTheBlocksAreSent", "", 500, "blocks", "while the firmware blocks were sent", 0},
                      KillCase{"DuringTheCommit", "commit_slow ms=3000000", 1, "commit",
                               "while the drive took the new firmware over", -1},
                      KillCase{"DuringTheReloadWait", "", 1, "reload", "while the drive reloaded", 1}),
    [](const ::testing::TestParamInfo<KillCase>& param) { return std::string(param.param.name); });

TEST(UpdateRecord, HistoryReadsATornRecordWithoutComplaintAndWhileAnotherCopyRuns) {
    const auto folder = freshFolder("history");
    std::filesystem::copy_file(EmulatedLayer, folder / "libwnaspi32.so");
    std::ofstream(folder / "tindra-sim.ini") << layerConfig("KV22", "");
    ASSERT_EQ(runProgram(Program, folder, {}, "y\nu\nn\n", CLocale, 120).exitStatus, 0);
    std::ofstream(folder / "updates.jsonl", std::ios::app)
        << "{\"time\":\"2026-01-01T00:00:00.000Z\",\"id\":\"torn\",\"event\":\"start\",\"drive\":\"0:1\",\"revis";

    RunningProgram running(Program, folder, {}, CLocale);
    ASSERT_TRUE(running.waitForOutput("Administrator rights", 60)) << "the first copy holds the single instance";
    const RunResult history = runProgram(Program, folder, {"--history"}, "", CLocale, 30);
    running.finish(30);

    EXPECT_EQ(history.exitStatus, 0);
    EXPECT_EQ(history.errors, "");
    EXPECT_TRUE(inOrder(history.output, {"Started (UTC)", "0:1", "NORLO DVD-RW VKM-310", "KV22", "KV23", "package",
                                         "verified\n"}))
        << history.output;
    EXPECT_EQ(history.output.find("torn"), std::string::npos);
    EXPECT_EQ(std::count(history.output.begin(), history.output.end(), '\n'), 2) << history.output;
}

// A drive whose vendor field clears the screen, rings, returns the cursor and opens a one-byte
// CSI, and whose product hides its model behind a zero byte; the configuration file carries the
// bytes raw.
std::string hostileLayerConfig() {
    using namespace std::string_literals;
    std::string config = layerConfig("KV22", "");
    const std::string product = "product = DVD-RW VKM-310\n";
    config.replace(config.find(product), product.size(),
                   "vendor = \"N\x1b[2J\x07\r\x9b\"\nproduct = \"DVD\0RW VKM-310\"\n"s);
    return config;
}
const std::string ShownIdentity = "N?[2J???DVD?RW VKM-310  KV22";

TEST(OutsideText, ADrivesIdentityReachesTheTerminalFilteredAndWhole) {
    const auto folder = freshFolder("hostile-identity");
    std::filesystem::copy_file(EmulatedLayer, folder / "libwnaspi32.so");
    std::ofstream(folder / "tindra-sim.ini") << hostileLayerConfig();

    const RunResult window = runProgram(Program, folder, {}, "y\n", CLocale, 60);
    EXPECT_TRUE(inOrder(window.output, {" * 1) " + ShownIdentity + "\n"})) << window.output;
    EXPECT_TRUE(holdsNoControlByte(window.output));
    EXPECT_TRUE(holdsNoControlByte(window.errors));

    const RunResult check = runProgram(Program, folder, {"--check"}, "", CLocale, 60);
    EXPECT_EQ(check.exitStatus, 0) << check.errors;
    EXPECT_TRUE(inOrder(check.output, {"Drive 0:1: " + ShownIdentity + "\n"})) << check.output;
    EXPECT_TRUE(holdsNoControlByte(check.output));
    EXPECT_TRUE(holdsNoControlByte(check.errors));

    const RunResult yes = runProgram(Program, folder, {"--yes", "--json"}, "", CLocale, 120);
    EXPECT_EQ(yes.exitStatus, 0) << yes.errors;
    EXPECT_TRUE(inOrder(yes.errors, {"Drive 0:1 (" + ShownIdentity + "): "})) << yes.errors;
    EXPECT_TRUE(holdsNoControlByte(yes.errors));
    // The document keeps every byte, escaped.
    EXPECT_TRUE(inOrder(yes.output, {"\"identity\":\"N\\u001b[2J\\u0007\\u000d\\u009bDVD\\u0000RW VKM-310  KV22\""}))
        << yes.output;
    EXPECT_TRUE(holdsNoControlByte(yes.output));
    // The record names the drive filtered, the product after the zero byte included.
    const std::string record = readFile(folder / "updates.jsonl");
    EXPECT_TRUE(inOrder(record, {"\"product\":\"DVD?RW VKM-310\"", "\"vendor\":\"N?[2J???\""})) << record;
    EXPECT_TRUE(holdsNoControlByte(record));
}

// A record someone edited, its fields carrying escaped and raw controls and a message that would
// forge a success line.
const std::string ForgedRecord =
    "{\"time\":\"2026-12-01T10:00:00.000Z\\u001b]2;owned\\u0007\",\"id\":\"forged\",\"event\":\"start\","
    "\"drive\":\"0:1\r\",\"vendor\":\"NORLO\\u009b2K\",\"product\":\"DVD\\u0000RW VKM-310\","
    "\"revision\":\"KV\x1b" "22\",\"installing\":\"KV23\x07\",\"family\":\"package\x9b\"}\n"
    "{\"time\":\"2026-12-01T10:00:05.000Z\",\"id\":\"forged\",\"event\":\"failed\","
    "\"message\":\"Error 972!!!\\u000d\\u001b[2KUpdate Successful\",\"exit\":\"5\\u0007\"}\n";

TEST(OutsideText, AnEditedRecordReachesHistoryAndTheNoticeFiltered) {
    const auto folder = freshFolder("forged-record");
    std::filesystem::copy_file(EmulatedLayer, folder / "libwnaspi32.so");
    std::ofstream(folder / "tindra-sim.ini") << layerConfig("KV22", "");
    std::ofstream(folder / "updates.jsonl") << ForgedRecord;

    const RunResult history = runProgram(Program, folder, {"--history"}, "", CLocale, 30);
    EXPECT_EQ(history.exitStatus, 0);
    EXPECT_TRUE(inOrder(history.output, {"2026-12-01T10:00:00.000Z?]2;owned?", "0:1?", "NORLO?2K DVD?RW VKM-310",
                                         "KV?22", "KV23?", "package?",
                                         "failed (exit 5?): Error 972!!!??[2KUpdate Successful\n"}))
        << history.output;
    EXPECT_TRUE(holdsNoControlByte(history.output));

    // The check only looks: the notice goes to the error stream and stays for the next start.
    const RunResult check = runProgram(Program, folder, {"--check"}, "", CLocale, 60);
    EXPECT_TRUE(inOrder(check.errors, {"NORLO?2K DVD?RW VKM-310", "Error 972!!!??[2KUpdate Successful"}))
        << check.errors;
    EXPECT_TRUE(holdsNoControlByte(check.errors));
    EXPECT_TRUE(holdsNoControlByte(check.output));

    const RunResult window = runProgram(Program, folder, {}, "\nn\n", CLocale, 60);
    EXPECT_TRUE(inOrder(window.output, {"The update of drive 0:1?", "NORLO?2K DVD?RW VKM-310",
                                        "Error 972!!!??[2KUpdate Successful", AdministratorBox}))
        << window.output;
    EXPECT_TRUE(holdsNoControlByte(window.output));
}

}  // namespace
}  // namespace tindra::e2e
