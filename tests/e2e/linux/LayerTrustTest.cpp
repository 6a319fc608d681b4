// The real Linux program, started as root, with a libwnaspi32.so in its folder that someone else
// could have put there or changed: owned by another user, writable by others, in a folder others
// can write to, or a link to another user's library. Each is refused before anything is loaded:
// the reason on stderr, exit status 1, and the planted library's constructor never ran. A file
// the running user owns, writable by no one else, in a folder no one else can write to, is loaded.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "ProgramRun.h"

namespace tindra::e2e {
namespace {

namespace fs = std::filesystem;

const std::string Program = TINDRA_PROGRAM;
const fs::path EmulatedLayer = TINDRA_EMULATED_LAYER;
const fs::path PlantedLayer = TINDRA_PLANTED_LAYER;
const std::map<std::string, std::string> CLocale{{"LC_ALL", "C"}};

uid_t nobody() {
    const passwd* entry = ::getpwnam("nobody");
    return entry != nullptr ? entry->pw_uid : 65534;
}

void give(const fs::path& path, uid_t owner) { ASSERT_EQ(::lchown(path.c_str(), owner, static_cast<gid_t>(-1)), 0); }
void setMode(const fs::path& path, mode_t mode) { ASSERT_EQ(::chmod(path.c_str(), mode), 0); }

// A folder of mode 0755 for the run, the planted layer copied in as libwnaspi32.so (0644, ours).
fs::path plantedFolder(const std::string& name) {
    const fs::path folder = freshFolder("trust-" + name);
    setMode(folder, 0755);
    fs::copy_file(PlantedLayer, folder / "libwnaspi32.so");
    setMode(folder / "libwnaspi32.so", 0644);
    return folder;
}

struct RefusedCase {
    const char* name;
    // Turns the good file in `folder` into the case; the folder itself is left 0755 unless said.
    void (*make)(const fs::path& folder);
    std::string reason;
};

class RefusedLayer : public ::testing::TestWithParam<RefusedCase> {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user (the QEMU guest runs it as root)";
    }
};

TEST_P(RefusedLayer, IsNotLoadedAndTheProgramEndsWithItsReasonAndOne) {
    const RefusedCase& c = GetParam();
    const fs::path folder = plantedFolder(c.name);
    std::ofstream(folder / "tindra-sim.ini") << "[drive 0:1]\n";
    c.make(folder);

    const RunResult run = runProgram(Program, folder, {"/lfo"}, "y\n", CLocale, 30);

    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitStatus, 1) << run.output << run.errors;
    EXPECT_EQ(run.errors, "The drive layer " + (folder / "libwnaspi32.so").string() + " is not loaded: " + c.reason +
                              "!\n Only a file owned by root or by you, writable by no one else, in a folder no one"
                              " else can write to, is loaded (chown; chmod go-w).\n");
    EXPECT_EQ(run.output, "") << "no front-end started";
    EXPECT_FALSE(fs::exists(folder / "planted-marker")) << "the planted constructor ran";
    EXPECT_FALSE(fs::exists(folder / "outfile"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedLayer,
    ::testing::Values(
        RefusedCase{"OwnedByNobody", [](const fs::path& folder) { give(folder / "libwnaspi32.so", nobody()); },
                    "it is owned by another user (uid " + std::to_string(nobody()) + ")"},
        RefusedCase{"WritableByAll", [](const fs::path& folder) { setMode(folder / "libwnaspi32.so", 0666); },
                    "it is writable by its group or by others"},
        RefusedCase{"GroupWritable", [](const fs::path& folder) { setMode(folder / "libwnaspi32.so", 0664); },
                    "it is writable by its group or by others"},
        RefusedCase{"InAFolderWritableByAll", [](const fs::path& folder) { setMode(folder, 0777); },
                    "its folder is writable by its group or by others"},
        RefusedCase{"InAFolderOfNobody", [](const fs::path& folder) { give(folder, nobody()); },
                    "its folder is owned by another user (uid " + std::to_string(nobody()) + ")"},
        RefusedCase{"LinkToALibraryOfNobody",
                    [](const fs::path& folder) {
                        fs::rename(folder / "libwnaspi32.so", folder / "theirs.so");
                        give(folder / "theirs.so", nobody());
                        fs::create_symlink(folder / "theirs.so", folder / "libwnaspi32.so");
                    },
                    "it is a symbolic link"}),
    [](const ::testing::TestParamInfo<RefusedCase>& param) { return std::string(param.param.name); });

TEST(TrustedLayer, OwnedByTheRunningUserWritableByNoOneElseIsLoadedAndItsDrivesListed) {
    const fs::path folder = freshFolder("trust-good");
    setMode(folder, 0755);
    fs::copy_file(EmulatedLayer, folder / "libwnaspi32.so");
    setMode(folder / "libwnaspi32.so", 0644);
    std::ofstream(folder / "tindra-sim.ini")
        << "[drive 0:1]\nproduct = DVD-RW VKM-310\nrevision = KV22\nnew_revision = KV23\nkey = 12 34 56\n";

    const RunResult run = runProgram(Program, folder, {"/lfo"}, "y\n", CLocale, 30);

    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find(" * 1) NORLO   DVD-RW VKM-310  KV22\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Can't recognize device!"), std::string::npos) << run.output;
    EXPECT_EQ(run.errors.find("is not loaded"), std::string::npos) << run.errors;
}

TEST(TrustedLayer, InAStickyFolderThatOthersCanWriteToIsLoaded) {
    const fs::path folder = freshFolder("trust-sticky");
    setMode(folder, 01777);
    fs::copy_file(PlantedLayer, folder / "libwnaspi32.so");
    setMode(folder / "libwnaspi32.so", 0644);

    const RunResult run = runProgram(Program, folder, {}, "", CLocale, 30);

    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
    EXPECT_TRUE(fs::exists(folder / "planted-marker")) << "like /tmp: others cannot replace a file they do not own";
}

}  // namespace
}  // namespace tindra::e2e
