// The update record's folder on a real file system: the checks it must pass whether the platform
// chose it or TINDRA_STATE_DIR did, and the work done through the descriptor it was judged on, so
// that a link put in its place afterwards sends nothing elsewhere.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/posix/StateFolder.h"

namespace tindra {
namespace {

namespace fs = std::filesystem;

// A uid not expected to own anything here. Giving a folder to it needs root, so that case is
// skipped otherwise.
constexpr uid_t OtherUser = 54321;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// state is the folder expected to pass at 0755. elsewhere stays empty unless some work is sent
// through a link.
class StateFolder : public ::testing::Test {
protected:
    void SetUp() override {
        base = fs::temp_directory_path() / ("tindra-state-" + std::to_string(::getpid()));
        fs::remove_all(base);
        fs::create_directories(base / "state");
        fs::create_directories(base / "elsewhere");
        ::chmod((base / "state").c_str(), 0755);
    }
    void TearDown() override { fs::remove_all(base); }
    fs::path base;
};

TEST_F(StateFolder, IsRefusedUnlessARealFolderOfATrustedOwnerThatNoOneElseCanWrite) {
    // make builds the thing being judged at path; base lets the link case point at elsewhere.
    struct Case {
        const char* name;
        void (*make)(const fs::path& path, const fs::path& base);
        const char* refusal;
        bool needsRoot;
    };
    const Case cases[] = {
        {"a link to a folder",
         [](const fs::path& p, const fs::path& b) { fs::create_directory_symlink(b / "elsewhere", p); },
         "it is a symbolic link", false},
        {"a file", [](const fs::path& p, const fs::path&) { std::ofstream(p) << "x"; }, "it is not a folder", false},
        {"writable by its group",
         [](const fs::path& p, const fs::path&) {
             // chmod after creating, because the mode given at creation would be reduced by the
             // umask.
             fs::create_directory(p);
             ::chmod(p.c_str(), 0775);
         },
         "it is writable by its group or by others", false},
        {"sticky and writable by all",
         [](const fs::path& p, const fs::path&) {
             // The sticky bit does not excuse being writable by all: this is refused just as 0775
             // is.
             fs::create_directory(p);
             ::chmod(p.c_str(), 01777);
         },
         "it is writable by its group or by others", false},
        {"another user's", [](const fs::path& p, const fs::path&) {
             fs::create_directory(p);
             ::chmod(p.c_str(), 0755);
             EXPECT_EQ(::chown(p.c_str(), OtherUser, OtherUser), 0);
         },
         "it is owned by another user (uid 54321)", true},
    };
    for (const Case& c : cases) {
        // Without root the chown would fail, so that case is left out rather than reported
        // wrongly.
        if (c.needsRoot && ::geteuid() != 0) continue;
        const fs::path path = base / "chosen";
        // Clears the last case's object. On the link case this removes the link and leaves
        // elsewhere as it was.
        fs::remove_all(path);
        c.make(path, base);
        std::string refusal;
        EXPECT_EQ(posix::openTrustedFolder(path.string(), refusal), nullptr) << c.name;
        EXPECT_EQ(refusal, c.refusal) << c.name;
        // Judging a link must never create anything where it points.
        EXPECT_TRUE(fs::is_empty(base / "elsewhere")) << c.name;
    }
    std::string refusal;
    // A missing folder gives no folder and an empty refusal, so a caller can tell absent from
    // refused.
    EXPECT_EQ(posix::openTrustedFolder((base / "missing").string(), refusal), nullptr);
    EXPECT_EQ(refusal, "") << "a missing folder is not refused, only absent";
}

TEST_F(StateFolder, WorksInTheFolderItJudgedAfterALinkTookItsName) {
    std::string refusal;
    // Opened and judged once. The work below goes through this handle, not through the path.
    auto folder = posix::openTrustedFolder((base / "state").string(), refusal);
    ASSERT_NE(folder, nullptr) << refusal;
    EXPECT_EQ(folder->pathOf("updates.jsonl"), (base / "state" / "updates.jsonl").string());

    // Moves the judged folder and puts a link under its old name, so any work done by path would
    // land in elsewhere.
    fs::rename(base / "state", base / "judged");
    fs::create_directory_symlink(base / "elsewhere", base / "state");

    auto record = folder->openFile("updates.jsonl", "a", FileReaders::Everyone);
    ASSERT_NE(record, nullptr);
    record->write("line\n");
    record->close();
    auto trimmed = folder->openFile("updates.jsonl.new", "w", FileReaders::Everyone);
    ASSERT_NE(trimmed, nullptr);
    trimmed->write("kept\n");
    trimmed->close();
    // The rename happens inside the judged folder, so the record is swapped there.
    EXPECT_TRUE(folder->replace("updates.jsonl.new", "updates.jsonl"));

    // Everything landed in the folder under its new name, and elsewhere stayed untouched.
    EXPECT_EQ(contents(base / "judged" / "updates.jsonl"), "kept\n");
    EXPECT_FALSE(fs::exists(base / "judged" / "updates.jsonl.new"));
    EXPECT_TRUE(fs::is_empty(base / "elsewhere"));
    // Names with a path part are refused by both openFile and replace, so work cannot leave the
    // folder.
    EXPECT_EQ(folder->openFile("../elsewhere/x", "w", FileReaders::Everyone), nullptr) << "names only";
    EXPECT_FALSE(folder->replace("updates.jsonl", "../elsewhere/updates.jsonl"));
    EXPECT_TRUE(fs::is_empty(base / "elsewhere"));
}

}  // namespace
}  // namespace tindra
