// The file rules of StdioTextFile on a real file system: what a writing open refuses (and leaves
// untouched), the access a new file gets under the umask, and the layer file's removal, which
// removes only the file that was examined.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/StdioTextFile.h"
#include "platform/posix/LayerTrust.h"

namespace tindra {
namespace {

namespace fs = std::filesystem;

// Checks StdioTextFile and posix::LayerFile against a real temporary folder. A writing open must
// return no file and a fixed refusal text for links, extra hard-linked names, fifos and folders,
// and the file behind them must keep its content. A reading open through a link fails with no
// refusal, and a new file's mode is the readers' access asked for, narrowed by the umask. The
// fixture gives each process a folder holding a file named target with known text, and contents
// reads a file whole so each case can compare it. LayerRemoval checks that removeExamined deletes
// only the very file that examine trusted.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CheckedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps runs of this suite in parallel processes apart. remove_all clears
        // anything left under the same name by an earlier run that never reached TearDown.
        folder = fs::temp_directory_path() / ("tindra-checked-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The mode is set outright, so the folder's access does not depend on the umask of the
        // run.
        fs::permissions(folder, fs::perms(0755));
        // Every test that refuses a file checks afterwards that target still holds exactly this
        // text.
        std::ofstream(folder / "target") << "precious\n";
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

struct RefusedName {
    const char* name;
    void (*make)(const fs::path& name, const fs::path& target);
    const char* refusal;
};

TEST_F(CheckedFiles, AWritingOpenRefusesWhatIsNoRegularFileOfItsOwnAndLeavesItAsItWas) {
    const RefusedName cases[] = {
        {"link", [](const fs::path& n, const fs::path& t) { fs::create_symlink(t, n); }, "it is a symbolic link"},
        {"dangling link", [](const fs::path& n, const fs::path& t) { fs::create_symlink(t.string() + ".new", n); },
         "it is a symbolic link"},
        {"hard link", [](const fs::path& n, const fs::path& t) { fs::create_hard_link(t, n); },
         "it has other names (hard links)"},
        // Would block a plain open for ever.
        {"fifo", [](const fs::path& n, const fs::path&) { ASSERT_EQ(::mkfifo(n.c_str(), 0644), 0); },
         "it is not a regular file"},
        {"folder", [](const fs::path& n, const fs::path&) { fs::create_directory(n); }, "it is not a regular file"},
    };
    for (const RefusedName& c : cases) {
        // Each kind is tried with every writing mode, the truncating ones and append alike.
        for (const char* mode : {"w", "w+", "a"}) {
            const fs::path name = folder / "named";
            // The name is cleared first because the previous pass left a link, fifo or folder
            // there, and remove_all also takes a folder.
            fs::remove_all(name);
            // The maker gets target so the links point at it, and the dangling one points at
            // target.new beside it.
            c.make(name, folder / "target");
            std::string refusal;
            EXPECT_EQ(StdioTextFile::open(name.string(), mode, FileReaders::Everyone, refusal), nullptr) << c.name;
            EXPECT_EQ(refusal, c.refusal) << c.name << " " << mode;
            EXPECT_EQ(contents(folder / "target"), "precious\n") << c.name << " " << mode;
            // A missing target.new shows the open did not create the file that the dangling link
            // points to.
            EXPECT_FALSE(fs::exists(folder / "target.new")) << c.name << " " << mode;
        }
    }
}

TEST_F(CheckedFiles, ReadingALinkFailsWithoutARefusalToReport) {
    fs::create_symlink(folder / "target", folder / "link");
    std::string refusal;
    EXPECT_EQ(StdioTextFile::open((folder / "link").string(), "r", FileReaders::Everyone, refusal), nullptr);
    // A read gives no refusal text, only a null file; the same open on the regular target
    // succeeds.
    EXPECT_EQ(refusal, "");
    EXPECT_NE(StdioTextFile::open((folder / "target").string(), "r", FileReaders::Everyone, refusal), nullptr);
}

TEST_F(CheckedFiles, ARegularFileIsEmptiedByWriteAndAppendedToByAppendAndSyncedToTheDisk) {
    std::string refusal;
    auto file = StdioTextFile::open((folder / "target").string(), "a", FileReaders::Everyone, refusal);
    ASSERT_NE(file, nullptr);
    file->write("more\n");
    // Another stream reads the file before close, so the appended text must already be in it after
    // sync.
    file->sync();
    EXPECT_EQ(contents(folder / "target"), "precious\nmore\n") << "sync hands everything to the system";
    file->close();

    file = StdioTextFile::open((folder / "target").string(), "w", FileReaders::Everyone, refusal);
    ASSERT_NE(file, nullptr);
    // Opening with w empties the file at once, before anything is written.
    EXPECT_EQ(contents(folder / "target"), "");
    file->write("new\n");
    file->close();
    EXPECT_EQ(contents(folder / "target"), "new\n");
    EXPECT_EQ(refusal, "");
}

TEST_F(CheckedFiles, ANewFileGetsItsReadersAccessNarrowedByTheUmask) {
    struct Case {
        FileReaders readers;
        mode_t umask;
        mode_t expected;
    };
    // Everyone asks for at most 0644, so umask 002 still gives 0644, not 0664. OwnerOnly with 0277
    // gives 0600 & ~0277 = 0400, taking even the owner's write bit.
    const Case cases[] = {{FileReaders::Everyone, 022, 0644}, {FileReaders::Everyone, 002, 0644},
                          {FileReaders::Everyone, 077, 0600}, {FileReaders::OwnerOnly, 002, 0600},
                          {FileReaders::OwnerOnly, 022, 0600}, {FileReaders::OwnerOnly, 0277, 0400}};
    for (const Case& c : cases) {
        const fs::path name = folder / "new";
        fs::remove(name);
        // umask is process-wide and returns the old mask. It is put back right after the open so
        // later cases and tests are not affected.
        const mode_t saved = ::umask(c.umask);
        std::string refusal;
        auto file = StdioTextFile::open(name.string(), "a", c.readers, refusal);
        ::umask(saved);
        ASSERT_NE(file, nullptr);
        struct stat created {};
        ASSERT_EQ(::stat(name.c_str(), &created), 0);
        // The mask 07777 drops the file-type bits of st_mode and keeps the access and special
        // bits.
        EXPECT_EQ(created.st_mode & 07777, c.expected) << std::oct << c.umask;
    }
}

TEST(StreamMode, ReadsTheModeTextsOfTheCLibrary) {
    EXPECT_TRUE(parseStreamMode("r").reads);
    EXPECT_FALSE(parseStreamMode("r").writes);
    const StreamMode update = parseStreamMode("w+");
    EXPECT_TRUE(update.valid && update.reads && update.writes && update.creates && update.truncates);
    const StreamMode append = parseStreamMode("ab");
    EXPECT_TRUE(append.valid && append.writes && append.appends && !append.truncates);
    // Empty texts, unknown letters, two base letters and a plus without a base letter are all
    // invalid, while a trailing b, as in ab, is accepted.
    for (const char* bad : {"", "x", "rw", "r+x", "+"}) EXPECT_FALSE(parseStreamMode(bad).valid) << bad;
}

class LayerRemoval : public CheckedFiles {
protected:
    fs::path layerCopy() {
        const fs::path layer = folder / "libwnaspi32.so";
        // A copy of the running test program gives the layer the content of a built program, and
        // 0644 leaves it writable by its owner only.
        fs::copy_file("/proc/self/exe", layer);
        fs::permissions(layer, fs::perms(0644));
        return layer;
    }
};

TEST_F(LayerRemoval, RemovesTheFileThatWasExamined) {
    const fs::path layer = layerCopy();
    auto examined = posix::LayerFile::examine(layer.string(), ::getuid());
    ASSERT_EQ(examined.verdict(), posix::LayerFile::Verdict::Trusted) << examined.refusal();
    EXPECT_TRUE(examined.removeExamined());
    EXPECT_FALSE(fs::exists(layer));
}

TEST_F(LayerRemoval, LeavesAFileThatTookTheNameSinceAndOneNeverTrusted) {
    const fs::path layer = layerCopy();
    auto examined = posix::LayerFile::examine(layer.string(), ::getuid());
    ASSERT_EQ(examined.verdict(), posix::LayerFile::Verdict::Trusted) << examined.refusal();
    // The examined file moves away and a symbolic link takes its name, so the path no longer names
    // what was examined; removeExamined returns false and the link stays.
    fs::rename(layer, folder / "moved.so");
    fs::create_symlink(folder / "target", layer);
    EXPECT_FALSE(examined.removeExamined());
    EXPECT_TRUE(fs::is_symlink(layer));

    auto refused = posix::LayerFile::examine(layer.string(), ::getuid());
    // The link at that name is Refused, and an examination that never trusted a file removes
    // nothing.
    EXPECT_EQ(refused.verdict(), posix::LayerFile::Verdict::Refused);
    EXPECT_FALSE(refused.removeExamined());
    EXPECT_TRUE(fs::is_symlink(layer));
}

}  // namespace
}  // namespace tindra
