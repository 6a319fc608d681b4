// The Windows services under Wine: the library search restricted to the system folder before a
// layer is loaded, so a helper DLL planted beside the layer in the current folder is never loaded
// (while the old search order, kept for Windows 9x and NT 4, would load it); and the millisecond
// clock, which carries the 32-bit counter's wrap on versions without GetTickCount64, and the
// C runtime's _fstat64 made from the older _fstati64; files the program writes, never a device.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/LibrarySearch.h"
#include "platform/win32/NewerWindowsImports.h"
#include "platform/win32/TickWidening.h"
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

    Win32System system([] { return HWND{}; });
    const std::uint64_t first = system.tickMs();
    EXPECT_GT(first, 0u);
    EXPECT_GE(system.tickMs(), first);
}

TEST(WrittenFiles, ADeviceNameIsRefusedWithAWarningForTheRecordAndAFileIsWrittenAndSynced) {
    Win32System system([] { return HWND{}; });
    std::vector<std::string> warnings;
    system.setWarningSink([&warnings](const std::string& line) { warnings.push_back(line); });

    EXPECT_EQ(system.openFile("NUL", "w"), nullptr);
    EXPECT_EQ(system.openFile("NUL", "r"), nullptr);
    ASSERT_EQ(warnings, std::vector<std::string>{"NUL is not written: it is not a regular file."});

    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    const std::string path = std::string(temp) + "tindra-written-" + std::to_string(GetCurrentProcessId());
    for (const char* mode : {"w", "a"}) {
        auto file = system.openFile(path, mode, FileReaders::OwnerOnly);
        ASSERT_NE(file, nullptr) << mode;
        file->write("line\n");
        file->sync();
        file->close();
    }
    auto file = system.openFile(path, "r");
    ASSERT_NE(file, nullptr);
    file->close();
    WIN32_FILE_ATTRIBUTE_DATA written{};
    ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &written));
    EXPECT_EQ(written.nFileSizeLow, 12u) << "two lines in text mode, each ending in CR LF";
    EXPECT_EQ(warnings.size(), 1u);
    DeleteFileA(path.c_str());
}

TEST(NewerWindowsImports, TheFstatOfOldRuntimesAnswersAsFstat64Does) {
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    const std::string path = std::string(temp) + "tindra-fstat-" + std::to_string(GetCurrentProcessId());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("twelve bytes", file);
    std::fflush(file);
    struct _stat64 wide {}, fallback {};
    ASSERT_EQ(_fstat64(_fileno(file), &wide), 0);
    ASSERT_EQ(fstat64ThroughFstati64(_fileno(file), &fallback), 0);
    EXPECT_EQ(fallback.st_size, 12);
    EXPECT_EQ(fallback.st_mode, wide.st_mode);
    EXPECT_EQ(fallback.st_nlink, wide.st_nlink);
    EXPECT_EQ(fallback.st_mtime, wide.st_mtime);
    EXPECT_EQ(fallback.st_atime, wide.st_atime);
    EXPECT_NE(fstat64ThroughFstati64(-1, &fallback), 0);
    std::fclose(file);
    DeleteFileA(path.c_str());
}

}  // namespace
}  // namespace tindra::win32
