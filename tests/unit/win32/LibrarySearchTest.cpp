// The Windows services under Wine: the library search restricted to the system folder before a
// layer is loaded, so a helper DLL planted beside the layer in the current folder is never loaded
// (while the old search order, kept for Windows 9x and NT 4, would load it); and the millisecond
// clock that carries the 32-bit counter's wrap on versions without GetTickCount64.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/win32/LibrarySearch.h"
#include "platform/win32/TickCounter.h"
#include "platform/win32/Win32AspiLibrary.h"
#include "platform/win32/Win32System.h"

namespace tindra::win32 {
namespace {

const std::string LayerWithHelper = LAYER_WITH_HELPER_PATH;
const std::string PlantedHelper = PLANTED_HELPER_PATH;

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A fresh folder holding the layer (not under its Wine-builtin name) and the helper, made the
// current folder.
class PlantedFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
        folder = std::string(temp) + "tindra-search-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(folder.c_str(), nullptr);
        ASSERT_TRUE(CopyFileA(LayerWithHelper.c_str(), (folder + "\\helperlayer.dll").c_str(), FALSE));
        ASSERT_TRUE(CopyFileA(PlantedHelper.c_str(), (folder + "\\tindrahelper.dll").c_str(), FALSE));
        DeleteFileA((folder + "\\helper-marker").c_str());
        ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
    }
    std::string folder;
};

TEST_F(PlantedFolder, AfterTheRestrictionTheLayerIsLoadedWithoutItsPlantedHelperOrNotAtAll) {
    const LibrarySearchRestriction done = restrictLibrarySearch();
    EXPECT_TRUE(done.systemFolderOnly);
    EXPECT_TRUE(done.currentFolderRemoved);

    Win32System system([] { return HWND{}; });
    EXPECT_EQ(system.loadAspi(folder + "\\helperlayer.dll"), nullptr);
    EXPECT_FALSE(exists(folder + "\\helper-marker")) << "the planted helper ran";
    EXPECT_EQ(GetModuleHandleA("tindrahelper.dll"), nullptr);

    // The search of Windows 9x and NT 4 looks beside the layer first: there the helper is found.
    // (Last: once loaded, the helper would answer every later import by its name.)
    auto besideLayer = Win32AspiLibrary::load(folder + "\\helperlayer.dll", AspiSearch::BesideLayer);
    EXPECT_NE(besideLayer, nullptr);
    EXPECT_TRUE(exists(folder + "\\helper-marker")) << "the fixture would not show the fault";
}

TEST(TickCount, CarriesTheWrapOfTheThirtyTwoBitCounterAndNeverGoesBack) {
    const struct {
        std::uint64_t last;
        std::uint32_t now;
        std::uint64_t expected;
    } cases[] = {
        {0, 5, 5},
        {1000, 1500, 1500},
        {0xFFFFFF00ull, 0x10, 0x100000010ull},                  // the counter wrapped
        {0x1FFFFFFF0ull, 0x20, 0x200000020ull},                 // and wrapped again
        {0x100000100ull, 0x100, 0x100000100ull},               // the same reading
        {0x100000100ull, 0x80, 0x100000100ull},                // a thread that read a moment earlier
        {0x100000000ull + 70000, 5000, 0x200000000ull + 5000},  // a whole turn minus a minute later
    };
    for (const auto& c : cases) EXPECT_EQ(widenTickCount(c.last, c.now), c.expected) << std::hex << c.last << " " << c.now;

    TickCounter clock;
    const std::uint64_t first = clock.now();
    EXPECT_GE(clock.now(), first);
}

}  // namespace
}  // namespace tindra::win32
