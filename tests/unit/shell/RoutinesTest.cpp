// The shared routines: waits with the window alive, block staging, quitting.
#include <gtest/gtest.h>

#include <array>

#include "Program.h"
#include "fakes/ScriptedUi.h"
#include "fakes/VirtualSystem.h"
#include "text/AnsiText.h"
#include "shell/Routines.h"
#include "update/BlockCopy.h"
#include "update/RunWaits.h"

namespace tindra {
namespace {

// milliseconds is the wait asked for, sleeps the expected "sleep" calls in order, and pumps the
// expected message-pump passes.
struct SliceCase {
    std::int32_t milliseconds;
    std::vector<std::string> sleeps;
    int pumps;
};

class SleepWithMessagesTest : public ::testing::TestWithParam<SliceCase> {};

// Waits are cut into slices of at most 1000 ms, with a pump between slices but not after the last
// one. For example, 3000 gives three sleeps and two pumps, and 1001 gives sleeps of 1000 then 1
// with one pump. Zero or a negative wait sleeps not at all.
TEST_P(SleepWithMessagesTest, SleepsInSecondSlicesAndPumpsAfterEachFullSliceButTheLast) {
    fakes::ScriptedUi ui;
    fakes::VirtualSystem system;
    Program program{ui, system};
    sleepWithMessages(program, GetParam().milliseconds);
    EXPECT_EQ(system.callsStartingWith("sleep"), GetParam().sleeps);
    EXPECT_EQ(ui.pumpPasses, GetParam().pumps);
    // The virtual clock moves by exactly the wait, with a negative wait counting as 0.
    EXPECT_EQ(system.nowMs, static_cast<std::uint64_t>(std::max(0, GetParam().milliseconds)));
}

INSTANTIATE_TEST_SUITE_P(
    Waits, SleepWithMessagesTest,
    ::testing::Values(SliceCase{0, {}, 0}, SliceCase{-5, {}, 0}, SliceCase{999, {"sleep 999"}, 0},
                      SliceCase{1000, {"sleep 1000"}, 0}, SliceCase{1001, {"sleep 1000", "sleep 1"}, 1},
                      SliceCase{3000, {"sleep 1000", "sleep 1000", "sleep 1000"}, 2},
                      SliceCase{5000, {"sleep 1000", "sleep 1000", "sleep 1000", "sleep 1000", "sleep 1000"}, 4}));

// The arguments are source, offset, length and destination. With offset 4 and length 3, the bytes
// 5, 6 and 7 are copied, then a 0 is written, and the fifth destination byte keeps its 0xEE.
TEST(CopyBlock, CopiesTheRunAndWritesAZeroBehindIt) {
    const std::array<std::uint8_t, 8> source{1, 2, 3, 4, 5, 6, 7, 8};
    std::array<std::uint8_t, 5> destination;
    destination.fill(0xEE);
    ASSERT_TRUE(copyBlock(source, 4, 3, destination));
    EXPECT_EQ(destination, (std::array<std::uint8_t, 5>{5, 6, 7, 0, 0xEE}));
}

TEST(CopyBlock, LengthZeroWritesOnlyTheZeroByte) {
    const std::array<std::uint8_t, 4> source{1, 2, 3, 4};
    std::array<std::uint8_t, 3> destination{9, 9, 9};
    ASSERT_TRUE(copyBlock(source, 2, 0, destination));
    EXPECT_EQ(destination, (std::array<std::uint8_t, 3>{0, 9, 9}));
}

// A copy is accepted only when offset plus length stays within the source and length plus 1 fits
// the destination. Offset 5 with length 3 ends exactly at source size 8 and passes, while a 4-byte
// copy into 4 bytes leaves no room for the zero. Every refusal leaves the destination untouched.
TEST(CopyBlock, RefusesCopiesThatDoNotFitAndWritesNothing) {
    const std::array<std::uint8_t, 8> source{1, 2, 3, 4, 5, 6, 7, 8};
    std::array<std::uint8_t, 4> destination{9, 9, 9, 9};
    EXPECT_FALSE(copyBlock(source, 0, 4, destination)) << "no room for the zero byte";
    EXPECT_FALSE(copyBlock(source, 6, 3, destination)) << "reads past the source";
    EXPECT_FALSE(copyBlock(source, -1, 1, destination)) << "negative offset";
    EXPECT_FALSE(copyBlock(source, 9, 0, destination)) << "offset past the source";
    EXPECT_FALSE(copyBlock(source, 0, 0xFFFFFFFFu, destination));
    EXPECT_EQ(destination, (std::array<std::uint8_t, 4>{9, 9, 9, 9}));
    EXPECT_TRUE(copyBlock(source, 5, 3, destination)) << "ends exactly at the end of the source";
}

// This stub returns 0 from both calls and only gives loadAspi something to build.
struct CountingAspi : Aspi {
    std::uint32_t getSupportInfo() override { return 0; }
    std::uint32_t sendCommand(void*) override { return 0; }
};

// Quitting ends the UI loop, sets shell.Terminated, frees the library under the path it was loaded
// from and clears AspiLibrary. Because AspiLibrary is empty afterwards, a second call has nothing
// to free.
TEST(QuitApplication, EndsTheLoopAndUnloadsTheLayer) {
    fakes::ScriptedUi ui;
    fakes::VirtualSystem system;
    Program program{ui, system};
    system.libraries["C:\\Tindra\\wnaspi32.dll"] = [] { return std::make_unique<CountingAspi>(); };
    program.drive.AspiLibrary = system.loadAspi("C:\\Tindra\\wnaspi32.dll");
    quitApplication(program);
    EXPECT_TRUE(ui.terminated);
    EXPECT_TRUE(program.shell.Terminated);
    EXPECT_FALSE(program.drive.AspiLibrary);
    EXPECT_EQ(system.callsStartingWith("free"), (std::vector<std::string>{"free C:\\Tindra\\wnaspi32.dll"}));
    quitApplication(program);  // a second call unloads nothing more
    EXPECT_EQ(system.callsStartingWith("free").size(), 1u);
}

// ansiLowerCase also changes some bytes above 0x7F while leaving others as they are.
// asciiUpperCase touches only ASCII letters and leaves the high byte unchanged.
TEST(AnsiText, LowerCasesLikeTheAnsiCodePage) {
    EXPECT_EQ(ansiLowerCase("/LFO"), "/lfo");
    EXPECT_EQ(ansiLowerCase("\xC0\xD7\xDE"), "\xE0\xD7\xFE");
    EXPECT_EQ(asciiUpperCase("kv2\xE0"), "KV2\xE0");
}

}  // namespace
}  // namespace tindra
