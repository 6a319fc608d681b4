// Locating the layer by Windows version, the support word, the host adapter inquiry and the
// target scan that fills DeviceTable.
#include <gtest/gtest.h>

#include "DriveFixture.h"
#include "drive/Command.h"

namespace tindra::drivetest {
namespace {

using aspi::DTYPE_CDROM;
using aspi::DTYPE_DASD;

// Every test here starts from this fixture. Both candidate paths resolve to the scripted layer's
// handle, so a load succeeds wherever it goes. Only the system's "load " calls show which path was
// chosen.
class Discovery : public DriveFixture {
protected:
    static constexpr char SystemPath[] = "C:\\WINDOWS\\system32\\wnaspi32.dll";
    static constexpr char CurrentPath[] = "C:\\Tindra\\wnaspi32.dll";

    void SetUp() override {
        // Each path returns the same handle. The version cases therefore differ only in the path
        // that was loaded, never in whether the load worked.
        system.libraries[SystemPath] = [this] { return layer.handle(); };
        system.libraries[CurrentPath] = [this] { return layer.handle(); };
    }

    // Copies only the first DeviceCount entries. Entries past the count do not take part in the
    // comparisons.
    std::vector<std::uint32_t> table() const {
        const auto& drive = program.drive;
        return {drive.DeviceTable.begin(), drive.DeviceTable.begin() + drive.DeviceCount};
    }
};

TEST_F(Discovery, LoadsTheLayerFromTheDirectoryTheWindowsVersionNames) {
    struct Case {
        std::uint32_t major, minor;
        const char* path;
    };
    // The rule in the cases is that major 4 with any minor goes to the system directory and every
    // other major goes to the current directory. For example, 4.3 maps to SystemPath and 5.0 maps
    // to CurrentPath.
    const Case cases[] = {
        {4, 0, SystemPath},    // 95, NT 4.0
        {4, 10, SystemPath},   // 98
        {4, 90, SystemPath},   // Me
        {4, 3, SystemPath},    // any other 4.x goes with its family
        {3, 51, CurrentPath},  // every other major version: the current directory
        {5, 0, CurrentPath},
        {5, 1, CurrentPath},
        {6, 1, CurrentPath},
        {10, 0, CurrentPath},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        // The call log is cleared and a fresh Program is built for each case. That way one
        // version's load is never seen by, or carried into, the next case.
        system.calls.clear();
        system.version = {c.major, c.minor, c.major != 4};
        Program fresh{ui, system};
        initAspi(fresh);
        // Exactly one load is expected. If the first path works, the other directory is never
        // tried.
        EXPECT_EQ(system.callsStartingWith("load "), std::vector<std::string>{std::string("load ") + c.path});
        EXPECT_TRUE(fresh.drive.AspiLibrary);
    }
}

TEST_F(Discovery, MissingLibraryFindsNoDevice) {
    system.libraries.clear();
    // With no library registered, discovery fails and leaves no handle and zero devices.
    EXPECT_FALSE(initAspi(program));
    EXPECT_FALSE(program.drive.AspiLibrary);
    EXPECT_EQ(program.drive.DeviceCount, 0);
    // And nothing is sent afterwards through a layer that is not there.
    EXPECT_FALSE(inquiry(program, 36));
}

// In these cases the low byte of the word is the adapter count and bits 8 to 15 are the status.
// Adapter inquiries start only for status 01 with a nonzero count. For example, 0xFFFF0101 gives
// status 01 and one adapter, so only "ha 0" is asked. 0x0100 gives status 01 but no adapter, so
// the result is false with no inquiry.
TEST_F(Discovery, SupportWordGatesDiscovery) {
    struct Case {
        std::uint32_t word;
        bool result;
        std::vector<std::string> inquiries;
    };
    const Case cases[] = {
        {0x0102, true, {"ha 0", "ha 1"}},      // status 1, two adapters
        {0x0100, false, {}},                   // no adapter, whatever the status
        {0xE800, false, {}},
        {0xE802, false, {}},                   // two adapters, status E8h
        {0xFFFF0101, true, {"ha 0"}},          // bits above 15 ignored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        layer.log.clear();
        layer.supportWord = c.word;
        // There are two adapters of 8 targets and a single CD-ROM at 0:1. Every case that passes
        // therefore finds exactly one device, including the case where only adapter 0 is asked.
        layer.adapters = {{0, 8}, {1, 8}};
        layer.devices = {{{0, 1}, DTYPE_CDROM}};
        Program fresh{ui, system};
        EXPECT_EQ(initAspi(fresh), c.result);
        EXPECT_EQ(layer.logStartingWith("ha "), c.inquiries);
        EXPECT_EQ(fresh.drive.DeviceCount, c.result ? 1 : 0);
    }
}

// MaxTargetCount is taken from the last adapter that answers, and an answer of 0 counts as 8. That
// one count is then used to probe every adapter. In "16 then 0", adapter 1 answers last with 0, so
// both adapters are probed over targets 0 to 7. That gives 16 probes, ending with "dev 1:7 lun 0".
TEST_F(Discovery, TargetCountComesFromTheLastAdapterThatAnswers) {
    struct Case {
        std::string name;
        std::map<unsigned, std::uint8_t> adapters;
        std::uint8_t adapterCount;
        std::uint8_t maxTargets;
    };
    const std::vector<Case> cases = {
        {"one adapter with 0 targets means 8", {{0, 0}}, 1, 8},
        {"16 then 0: both probed over 8", {{0, 16}, {1, 0}}, 2, 8},
        {"0 then 16: both probed over 16", {{0, 0}, {1, 16}}, 2, 16},
        {"an adapter that does not answer changes nothing", {{0, 4}}, 2, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        layer.log.clear();
        layer.adapters = c.adapters;
        // Status 01 in bits 8 to 15 and the case's adapter count in the low byte.
        layer.supportWord = 0x0100u | c.adapterCount;
        Program fresh{ui, system};
        initAspi(fresh);
        EXPECT_EQ(fresh.drive.MaxTargetCount, c.maxTargets);
        const auto probes = layer.logStartingWith("dev ");
        // The probe count is adapters times targets, for example 2 × 16 = 32 in "0 then 16". An
        // adapter that does not answer is still probed: in the last case, 2 × 4 = 8 probes end at
        // "dev 1:3 lun 0".
        ASSERT_EQ(probes.size(), std::size_t{c.adapterCount} * c.maxTargets);
        EXPECT_EQ(probes.front(), "dev 0:0 lun 0");
        EXPECT_EQ(probes.back(),
                  "dev " + std::to_string(c.adapterCount - 1) + ":" + std::to_string(c.maxTargets - 1) + " lun 0");
    }
}

// Each table entry is adapter × 256 + target, so 0:5 gives 0x0005 and 1:3 gives 0x0103. The
// devices are listed out of order and include a disk and a type 0x06 device. Only the two CD-ROMs
// enter the table, sorted by adapter and then target.
TEST_F(Discovery, TableIsOrderedByAdapterThenTargetAndHoldsOnlyCdDevices) {
    layer.supportWord = 0x0102;
    layer.adapters = {{0, 8}, {1, 8}};
    layer.devices = {{{1, 3}, DTYPE_CDROM}, {{0, 5}, DTYPE_CDROM}, {{0, 0}, DTYPE_DASD}, {{1, 7}, 0x06}};
    EXPECT_TRUE(initAspi(program));
    EXPECT_EQ(table(), (std::vector<std::uint32_t>{0x0005, 0x0103}));
    // After discovery, the first entry of the table is the current drive.
    EXPECT_EQ(program.drive.CurrentDrive, 0);
    // Every probe asks for logical unit 0, and every record went out freshly zeroed.
    for (const auto& probe : layer.logStartingWith("dev ")) EXPECT_TRUE(probe.ends_with(" lun 0")) << probe;
    EXPECT_EQ(layer.reusedRecords, 0);
}

// The three cases show three outcomes. If no adapter answers, nothing is probed. If an adapter
// answers but no target does, the scan runs and the result is false. If targets answer but none is
// a CD-ROM, the result is true yet the table stays empty.
TEST_F(Discovery, FailuresLeaveNoDevice) {
    struct Case {
        std::string name;
        std::map<unsigned, std::uint8_t> adapters;
        std::map<std::pair<unsigned, unsigned>, std::uint8_t> devices;
        bool result;
        bool scanned;
    };
    const std::vector<Case> cases = {
        {"no adapter answers", {}, {{{0, 1}, DTYPE_CDROM}}, false, false},
        {"no target answers", {{0, 8}}, {}, false, true},
        {"only a disk and a scanner", {{0, 8}}, {{{0, 0}, DTYPE_DASD}, {{0, 4}, 0x06}}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        layer.log.clear();
        layer.adapters = c.adapters;
        layer.devices = c.devices;
        Program fresh{ui, system};
        EXPECT_EQ(initAspi(fresh), c.result);
        EXPECT_EQ(fresh.drive.DeviceCount, 0);
        EXPECT_EQ(layer.logStartingWith("dev ").empty(), !c.scanned);
    }
}

// Adapter 0 holds eight CD-ROMs and two more sit at 1:2 and 1:6. The table stops at 8 entries, so
// the two later drives are dropped.
TEST_F(Discovery, NinthDriveAndLaterAreIgnored) {
    layer.supportWord = 0x0102;
    layer.adapters = {{0, 8}, {1, 8}};
    for (unsigned target = 0; target < 8; ++target) layer.devices[{0, target}] = DTYPE_CDROM;
    layer.devices[{1, 2}] = DTYPE_CDROM;
    layer.devices[{1, 6}] = DTYPE_CDROM;
    // This is set before discovery. If the value survives, discovery did not reset the current
    // drive.
    program.drive.CurrentDrive = 3;

    EXPECT_TRUE(initAspi(program));
    EXPECT_EQ(table(), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    // The fields behind the table are untouched.
    EXPECT_EQ(program.drive.DeviceCount, 8);
    EXPECT_EQ(program.drive.CurrentDrive, 3);
    EXPECT_EQ(program.drive.MaxTargetCount, 8);
    // The scan still probed every target of the second adapter.
    EXPECT_EQ(layer.logStartingWith("dev 1:").size(), 8u);
}

}  // namespace
}  // namespace tindra::drivetest
