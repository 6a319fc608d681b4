// Whose files the program writes into, on a real file system: a file another user owns is never
// written in place, for that user could change root's results after the run. Where the folder
// keeps a file of the program's its own (no one else may write there, or it is sticky) a new file
// takes the name; elsewhere, and for a record that is appended to, the file is refused. Making a
// file of another user needs root: those cases are skipped for other users.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/StdioTextFile.h"

namespace tindra {
namespace {

namespace fs = std::filesystem;

// A user id no account on the machine needs to have.
constexpr uid_t OtherUser = 54321;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct stat statusOf(const fs::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status;
}

class WrittenFileOwners : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
        folder = fs::temp_directory_path() / ("tindra-owners-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        if (!folder.empty()) fs::remove_all(folder);
    }
    // The folder with `mode`, holding `name` made by the other user with their text.
    fs::path planted(mode_t mode, const std::string& name = "result.json") {
        ::chmod(folder.c_str(), mode);
        const fs::path file = folder / name;
        std::ofstream(file) << "the other user's\n";
        EXPECT_EQ(::chown(file.c_str(), OtherUser, OtherUser), 0);
        ::chmod(file.c_str(), 0666);
        return file;
    }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
    fs::path folder;
};

TEST_F(WrittenFileOwners, AnotherUsersFileIsReplacedByTheProgramsOwnWhereTheFolderKeepsIt) {
    struct Case {
        const char* folder;
        mode_t mode;
        const char* openMode;
        FileReaders readers;
        mode_t expected;
    };
    const Case cases[] = {
        {"root's folder", 0755, "w", FileReaders::Everyone, 0644},
        {"root's folder, w+", 0755, "w+", FileReaders::Everyone, 0644},
        {"sticky like /var/tmp", 01777, "w", FileReaders::Everyone, 0644},
        {"sticky, owner only", 01777, "w", FileReaders::OwnerOnly, 0600},
    };
    for (const Case& c : cases) {
        const fs::path file = planted(c.mode);
        const mode_t saved = ::umask(022);
        std::string refusal;
        auto written = StdioTextFile::open(file.string(), c.openMode, c.readers, refusal);
        ::umask(saved);
        ASSERT_NE(written, nullptr) << c.folder << ": " << refusal;
        EXPECT_EQ(refusal, "") << c.folder;
        written->write("root's result\n");
        written->close();
        const struct stat status = statusOf(file);
        EXPECT_EQ(status.st_uid, ::geteuid()) << c.folder;
        EXPECT_EQ(status.st_mode & 07777, c.expected) << c.folder;
        EXPECT_EQ(contents(file), "root's result\n") << c.folder;
        EXPECT_EQ(entries(), 1u) << c.folder << ": nothing is left beside the file";
        fs::remove(file);
    }
}

TEST_F(WrittenFileOwners, AnotherUsersFileIsRefusedAndLeftAsItWasWhereItCannotBeReplacedSafely) {
    struct Case {
        const char* folder;
        mode_t mode;
        const char* openMode;
    };
    const Case cases[] = {
        // Others could put their file back after the replacement.
        {"writable by all, not sticky", 0777, "w"},
        {"writable by its group", 0775, "w"},
        // A record appended to keeps what is there: it cannot be replaced.
        {"root's folder, appending", 0755, "a"},
        {"sticky, appending", 01777, "a"},
    };
    for (const Case& c : cases) {
        const fs::path file = planted(c.mode);
        std::string refusal;
        EXPECT_EQ(StdioTextFile::open(file.string(), c.openMode, FileReaders::Everyone, refusal), nullptr) << c.folder;
        EXPECT_EQ(refusal, "it is owned by another user (uid 54321)") << c.folder;
        EXPECT_EQ(contents(file), "the other user's\n") << c.folder;
        EXPECT_EQ(statusOf(file).st_uid, OtherUser) << c.folder;
        EXPECT_EQ(entries(), 1u) << c.folder;
        fs::remove(file);
    }
}

TEST_F(WrittenFileOwners, TheExistingRefusalsComeBeforeTheOwner) {
    const fs::path file = planted(0755);
    fs::create_hard_link(file, folder / "second name");
    std::string refusal;
    EXPECT_EQ(StdioTextFile::open(file.string(), "w", FileReaders::Everyone, refusal), nullptr);
    EXPECT_EQ(refusal, "it has other names (hard links)");
    EXPECT_EQ(contents(file), "the other user's\n");

    fs::remove(folder / "second name");
    fs::create_symlink(file, folder / "link");
    EXPECT_EQ(StdioTextFile::open((folder / "link").string(), "w", FileReaders::Everyone, refusal), nullptr);
    EXPECT_EQ(refusal, "it is a symbolic link");
    EXPECT_EQ(statusOf(file).st_uid, OtherUser);
}

TEST_F(WrittenFileOwners, FilesOfRootAndTheProgramsUserAreWrittenInPlace) {
    ::chmod(folder.c_str(), 0777);
    const fs::path file = folder / "record.jsonl";
    std::ofstream(file) << "first run\n";
    const ino_t before = statusOf(file).st_ino;
    std::string refusal;
    auto appended = StdioTextFile::open(file.string(), "a", FileReaders::OwnerOnly, refusal);
    ASSERT_NE(appended, nullptr) << refusal;
    appended->write("second run\n");
    appended->close();
    EXPECT_EQ(contents(file), "first run\nsecond run\n");
    EXPECT_EQ(statusOf(file).st_ino, before);
}

}  // namespace
}  // namespace tindra
