// The configuration file, and the state that a second emulator (the next run) meets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "ConfigParser.h"
#include "SimRequests.h"

namespace tindra::sim::test {
namespace {

// Parsed below with "/demo" as its folder: the relative trace path resolves beside it, the
// absolute state path stays as written, and text after ';' is dropped.
const char* const TwoDrives = R"(
[layer]
latency_ms = 2
trace = trace.jsonl     ; beside this file
state = /tmp/state.ini

[adapter 0]
max_targets = 0

[drive 0:1]
vendor = NORLO
product = DVD-RW VKM-310
revision = KV22
new_revision = KV23
variant_digit = 4
page7 = O
page5 = 0xF1
key = 12 34 56
commit_flags = 0 1
fault = reject_block at=3
fault = fail_command cdb=F30F02 at=2 times=all sense=03/11/00

[drive 1:0]
type = disk
)";

TEST(EmulatorConfig, ParsesAFolderWithTwoDevices) {
    SimConfig config;
    std::string error;
    // error holds the parser's message and is printed only when parsing fails.
    ASSERT_TRUE(parseSimConfig(TwoDrives, "/demo", config, error)) << error;
    EXPECT_EQ(config.latencyMs, 2u);
    EXPECT_EQ(config.tracePath, "/demo/trace.jsonl");
    EXPECT_EQ(config.statePath, "/tmp/state.ini");
    // Two adapters, although only adapter 0 has a section: the drive at 1:0 brings adapter 1 with
    // it.
    ASSERT_EQ(config.adapters.size(), 2u);
    EXPECT_EQ(config.adapters[0].maxTargets, 0);
    ASSERT_EQ(config.drives.size(), 2u);
    const DriveConfig& drive = config.drives[0];
    EXPECT_EQ(drive.product, "DVD-RW VKM-310");
    EXPECT_EQ(drive.newRevision, "KV23");
    EXPECT_EQ(drive.variantDigit, '4');
    // page7 and page5 set single bytes of the drive's page 7. Byte 7 comes from a character and
    // byte 5 from a hex number.
    EXPECT_EQ(drive.page7[7], 'O');
    EXPECT_EQ(drive.page7[5], 0xF1);
    // The key's bytes are stored each followed by its complement, so the second key byte 0x34 is
    // followed by 0xFF - 0x34 = 0xCB.
    EXPECT_EQ(drive.page7[124], 0x34);
    EXPECT_EQ(drive.page7[125], 0xCB);
    EXPECT_EQ(drive.commitFlags, (std::vector<std::uint8_t>{0, 1}));
    ASSERT_EQ(drive.faults.size(), 2u);
    EXPECT_EQ(drive.faults[0].kind, FaultKind::RejectBlock);
    EXPECT_EQ(drive.faults[0].at, 3u);
    // times=all is held as 0.
    EXPECT_EQ(drive.faults[1].times, 0u);
    // cdb= gives the command prefix the fault matches, as hex bytes; sense= gives key, code and
    // qualifier.
    EXPECT_EQ(drive.faults[1].cdbPrefix, (std::vector<std::uint8_t>{0xF3, 0x0F, 0x02}));
    EXPECT_EQ(drive.faults[1].sense, (SenseCode{0x03, 0x11, 0x00}));
    EXPECT_EQ(config.drives[1].deviceType, aspi::DTYPE_DASD);
    // The support word carries SS_COMP (0x01) in its high byte and the adapter count, 2, in its
    // low byte.
    EXPECT_EQ(Emulator(config).getSupportInfo(), 0x0102u);
}

TEST(EmulatorConfig, TwoRegionDrive) {
    SimConfig config;
    std::string error;
    // No base folder. The second drive section sets nothing, so its upper region stays unset.
    ASSERT_TRUE(parseSimConfig("[drive 0:1]\nupper_region = 0x190000\n[drive 0:2]\n", "", config, error)) << error;
    EXPECT_EQ(config.drives[0].upperRegion, 0x190000u);
    EXPECT_EQ(config.drives[1].upperRegion, std::nullopt);
    // A value above the accepted range makes the whole parse fail.
    EXPECT_FALSE(parseSimConfig("[drive 0:1]\nupper_region = 0x200001\n", "", config, error));
}

TEST(EmulatorConfig, ErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    for (const Case& c : {Case{"[drive 0:1]\ncolour = red\n", "line 2: unknown drive setting \"colour\""},
                          Case{"[drive 0:1]\nfault = melt\n", "line 2: unknown fault \"melt\""},
                          Case{"[drive 0:1]\nkey = 12 34\n", "line 2: key takes three hex bytes"},
                          Case{"[drive 0:1\n", "line 1: a section header ends with ']'"},
                          Case{"[layer]\ntime_scale = 0\n", "line 2: time_scale takes a number above 0"}}) {
        SimConfig config;
        std::string error;
        EXPECT_FALSE(parseSimConfig(c.text, "", config, error));
        EXPECT_EQ(error, c.error);
    }
}

// Reads a whole file into a string. The extra parentheses around the first iterator keep the
// statement from being parsed as a function declaration.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// An empty folder for a state file, and a configuration keeping its state there with one drive at
// 0:1 that an upload takes from LH10 to LH11.
struct StateFolder {
    std::filesystem::path folder;
    SimConfig config;

    // Leftovers from earlier runs are removed first, so each test meets an empty folder. The
    // error_code overloads keep a missing folder from throwing.
    explicit StateFolder(const char* name) : folder(std::filesystem::temp_directory_path() / name) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        std::filesystem::create_directories(folder);
        // Only the state file is placed in the folder here; each test chooses its own trace path.
        config.statePath = (folder / "state.ini").string();
        DriveConfig& drive = config.addDrive(0, 1);
        drive.revision = "LH10";
        drive.newRevision = "LH11";
    }
    // Removes everything the emulators wrote there: state, flash and trace files alike.
    ~StateFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

TEST(EmulatorState, TheNextRunMeetsTheUpdatedDrive) {
    StateFolder files("tindra-sim-state-test");
    SimConfig& config = files.config;
    config.tracePath = (files.folder / "trace.jsonl").string();

    // Declared outside the first block so the second run can be compared against it.
    std::string flashHash;
    {
        Emulator first(config);
        Exec block = writeBlock(0, 1, 0x8000, 8);
        std::memcpy(block.buffer.data(), "FIRMWARE", 8);
        EXPECT_EQ(run(first, block), aspi::SS_COMP);
        Exec page = writeConfigPage(0, 1);
        page.buffer[7] = 'P';
        EXPECT_EQ(run(first, page), aspi::SS_COMP);
        // The commit takes the drive from LH10 to its new revision LH11.
        Exec take = commit(0, 1, 0);
        EXPECT_EQ(run(first, take), aspi::SS_COMP);
        flashHash = first.flashSha256(0, 1);
        EXPECT_TRUE(first.problems().empty());
    }
    {
        Emulator second(config);
        EXPECT_TRUE(second.problems().empty());
        // Copied, so later calls on the emulator cannot change what is checked.
        const DriveState state = *second.driveState(0, 1);
        EXPECT_EQ(state.revision, "LH11");
        EXPECT_EQ(state.page7[7], 'P');
        EXPECT_EQ(state.blocksWritten, 1u);
        EXPECT_EQ(state.blocksCommitted, 1u);
        EXPECT_EQ(state.commits, 1u);
        EXPECT_EQ(second.flashSha256(0, 1), flashHash);

        const std::string text = fileText(config.statePath);
        // The state file names the flash contents by their SHA-256, matching what the first run
        // reported.
        EXPECT_NE(text.find("flash_sha256 = " + flashHash), std::string::npos) << text;
        std::ifstream trace(config.tracePath);
        std::string line;
        int lines = 0;
        while (std::getline(trace, line)) ++lines;
        // The first run made three requests, one JSON line each. Constructing the second emulator
        // adds none.
        EXPECT_EQ(lines, 3);
    }
}

// With deferred flash writes the state and flash files show the drive as of one moment: as it was
// before its upload while the blocks arrive, with them once it settles (its commit) or the
// emulator ends; the next run meets the blocks either way.
TEST(EmulatorState, DeferredFlashWritesWaitForTheDriveToSettle) {
    struct Case {
        const char* name;
        bool commit;
    };
    // Both cases reuse the same folder name; StateFolder empties it on entry and removes it at the
    // end of each iteration.
    for (const Case& c : {Case{"settled by the commit", true}, Case{"settled by the end", false}}) {
        SCOPED_TRACE(c.name);
        StateFolder files("tindra-sim-deferred-test");
        const SimConfig& config = files.config;
        // The flash file sits beside the state file, named after it and after the drive's adapter
        // and target.
        const auto flashFile = files.folder / "state.ini.0-1.flash";

        std::string uploaded;
        {
            Emulator emulator(config);
            // From here on the state and flash files are held back until the drive settles.
            emulator.deferFlashWrites();
            Exec page = writeConfigPage(0, 1);
            page.buffer[7] = 'P';
            EXPECT_EQ(run(emulator, page), aspi::SS_COMP);
            // The hash before any block arrives, to compare against the files.
            const std::string erased = emulator.flashSha256(0, 1);
            for (std::uint32_t address : {0x0u, 0x8000u}) {
                Exec block = writeBlock(0, 1, address, 8);
                std::memcpy(block.buffer.data(), "FIRMWARE", 8);
                EXPECT_EQ(run(emulator, block), aspi::SS_COMP);
            }
            uploaded = emulator.flashSha256(0, 1);
            // The blocks did reach the emulated flash in memory; only the files lag behind.
            ASSERT_NE(uploaded, erased);
            std::string text = fileText(config.statePath);
            // The files still show the drive before its upload: no blocks written, the earlier
            // flash hash, and no flash file yet.
            EXPECT_NE(text.find("blocks_written = 0"), std::string::npos) << text;
            EXPECT_NE(text.find("flash_sha256 = " + erased), std::string::npos) << text;
            EXPECT_FALSE(std::filesystem::exists(flashFile));
            if (c.commit) {
                Exec take = commit(0, 1, 0);
                EXPECT_EQ(run(emulator, take), aspi::SS_COMP);
                text = fileText(config.statePath);
                // After the commit, both blocks appear in the files at once.
                EXPECT_NE(text.find("blocks_written = 2"), std::string::npos) << text;
                EXPECT_NE(text.find("flash_sha256 = " + uploaded), std::string::npos) << text;
                EXPECT_TRUE(std::filesystem::exists(flashFile));
            }
            EXPECT_TRUE(emulator.problems().empty());
        }
        // Without a commit, the files are brought up to date when the emulator ends. The next run
        // therefore meets both blocks, but the revision stays LH10 because nothing activated the
        // new one.
        Emulator next(config);
        EXPECT_TRUE(next.problems().empty());
        EXPECT_EQ(next.driveState(0, 1)->blocksWritten, 2u);
        EXPECT_EQ(next.driveState(0, 1)->revision, c.commit ? "LH11" : "LH10");
        EXPECT_EQ(next.flashSha256(0, 1), uploaded);
    }
}

}  // namespace
}  // namespace tindra::sim::test
