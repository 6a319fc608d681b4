// The drive layer against the emulated ASPI layer in virtual time: both sides of
// SendASPI32Command built from the same records header agree on discovery, data, sense and the
// per-target time-outs.
#include <gtest/gtest.h>

#include <string>

#include "Emulator.h"
#include "EmulatorListener.h"
#include "Program.h"
#include "drive/Command.h"
#include "fakes/ScriptedUi.h"
#include "fakes/VirtualSystem.h"
#include "text/Messages.h"

namespace tindra::drivetest {
namespace {

constexpr char LayerPath[] = "C:\\Tindra\\wnaspi32.dll";

struct Bench {
    explicit Bench(sim::SimConfig config) : emulator(std::move(config)) {
        system.addListener(&listener);
        system.libraries[LayerPath] = [this] { return std::make_unique<sim::EmulatorAspi>(emulator); };
    }
    fakes::ScriptedUi ui;
    fakes::VirtualSystem system;
    sim::Emulator emulator;
    sim::EmulatorListener listener{emulator};
    Program program{ui, system};
};

sim::SimConfig twoDrivesAndADisk() {
    sim::SimConfig config;
    auto& first = config.addDrive(1, 2);
    first.revision = "LH12";
    first.writeBuffer = false;
    auto& second = config.addDrive(0, 4);
    second.product = "DVD-RW LHM-620";
    second.commitMs = 30000;
    auto& disk = config.addDrive(0, 0);
    disk.deviceType = 0;
    return config;
}

std::string text(const std::uint8_t* bytes, std::size_t count) { return {reinterpret_cast<const char*>(bytes), count}; }

TEST(AgainstEmulatedDrives, DiscoveryAndShortRequests) {
    Bench bench(twoDrivesAndADisk());
    Program& program = bench.program;
    ASSERT_TRUE(initAspi(program));
    ASSERT_EQ(program.drive.DeviceCount, 2);
    EXPECT_EQ(program.drive.DeviceTable[0], 0x0004u);
    EXPECT_EQ(program.drive.DeviceTable[1], 0x0102u);

    program.drive.CurrentDrive = 1;
    ASSERT_TRUE(inquiry(program, 36));
    EXPECT_EQ(text(program.drive.TransferBuffer.data() + 8, 28), "NORLO   DVD-RW LHM-610  LH12");
    // Only the drive the first short execution addressed got the 7-second time-out.
    EXPECT_EQ(bench.emulator.targetTimeout(1, 2), 14u);
    EXPECT_EQ(bench.emulator.targetTimeout(0, 4), std::nullopt);

    ASSERT_TRUE(readConfigPage(program, 7));
    EXPECT_EQ(program.drive.TransferBuffer[0], 0x07);
    // A command the drive does not take: CHECK CONDITION, its sense copied, and kept by the next
    // request that completes without sense.
    EXPECT_FALSE(writeBuffer(program, 1, 1, 0, 0, 0));
    EXPECT_EQ(program.drive.SenseData[2], 5);
    EXPECT_TRUE(testUnitReady(program));
    EXPECT_EQ(program.drive.SenseData[2], 5);
    EXPECT_EQ(bench.emulator.commandBlocks(1, 2).front(), "12 00 00 00 24 00 00 00 00 00 00 00");
}

TEST(AgainstEmulatedDrives, CommitOnTheLongPathThenUnitAttentionOnReload) {
    Bench bench(twoDrivesAndADisk());
    Program& program = bench.program;
    program.Form1 = std::make_unique<TForm1>(program);
    program.package.timeoutSeconds = 60;
    program.Form1->setProgressRange(0, 60);
    ASSERT_TRUE(initAspi(program));
    program.drive.CurrentDrive = 0;  // 0:4, a commit of 30 s

    ASSERT_TRUE(testUnitReady(program));
    ASSERT_TRUE(commitFirmware(program, 0x01));
    EXPECT_EQ(bench.emulator.targetTimeout(0, 4), 120u);
    EXPECT_EQ(program.Form1->ProgressBar1.position, 29);
    EXPECT_EQ(program.Form1->StatusBar1Text, "Reload");
    EXPECT_TRUE(bench.ui.messages.empty());

    // The reload wait's part: back on the short path, the drive reports the reset.
    program.drive.LongCommandFlag = 0;
    EXPECT_FALSE(testUnitReady(program));
    EXPECT_EQ(program.drive.SenseData[2], 6);
}

TEST(AgainstEmulatedDrives, SlowCommitIsATimeOut) {
    auto config = twoDrivesAndADisk();
    config.drives[0].faults.push_back({sim::FaultKind::CommitSlow, 1, 1, {}, std::nullopt, 70000});
    Bench bench(std::move(config));
    Program& program = bench.program;
    program.Form1 = std::make_unique<TForm1>(program);
    program.package.timeoutSeconds = 60;
    ASSERT_TRUE(initAspi(program));
    program.drive.CurrentDrive = 1;  // 1:2

    EXPECT_FALSE(commitFirmware(program, 0x01));
    ASSERT_EQ(bench.ui.messages.size(), 1u);
    EXPECT_EQ(bench.ui.messages[0].text, MessageTimeOut);
    EXPECT_EQ(bench.ui.messages[0].caption, std::optional<std::string>(TimeOutCaption));
}

}  // namespace
}  // namespace tindra::drivetest
