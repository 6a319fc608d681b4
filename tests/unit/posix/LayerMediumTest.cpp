// A layer file is trusted by its owners only on a filesystem that keeps them: not on media mounted
// nosuid (whoever made the medium chose the owners), not on FUSE.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/posix/LayerTrust.h"

namespace tindra::posix {
namespace {

namespace fs = std::filesystem;

// Filesystem type numbers for the third field of MediumFacts, the one readMediumFacts fills as
// facts.type; they are only compared, never computed.
constexpr unsigned long Ext4 = 0xEF53;
constexpr unsigned long Vfat = 0x4d44;
constexpr unsigned long Fuse = 0x65735546;
constexpr unsigned long Tmpfs = 0x01021994;

// One row of the table: a name for the generated test, the facts a reader would return, and the
// refusal mediumDistrust must give.
struct MediumCase {
    const char* name;
    MediumFacts facts;
    const char* refusal;  // empty: trusted
};

class MediumCases : public ::testing::TestWithParam<MediumCase> {};

// Each row runs as its own test, so a failing row is reported by its name and the others still
// run.
TEST_P(MediumCases, AreJudged) {
    EXPECT_EQ(mediumDistrust(GetParam().facts), GetParam().refusal);
}

// Shared by the nosuid rows and by the examine test below, so both hold mediumDistrust and
// LayerFile::examine to the same wording.
constexpr char NosuidRefusal[] =
    "it is on a filesystem mounted nosuid (removable media, a user's mount), whose owners are whatever the medium says";

// The second fact marks a nosuid mount. FUSE is refused with or without it, so FuseNosuid gets the
// FUSE wording. Tmpfs stays trusted even when nosuid. Facts that are not known (first field false)
// are refused whatever the other fields hold.
INSTANTIATE_TEST_SUITE_P(
    Table, MediumCases,
    ::testing::Values(MediumCase{"LocalDisk", {true, false, Ext4}, ""},
                      MediumCase{"UserMountedImage", {true, true, Ext4}, NosuidRefusal},
                      MediumCase{"UsbStick", {true, true, Vfat}, NosuidRefusal},
                      MediumCase{"Fuse", {true, false, Fuse},
                                 "it is on a FUSE filesystem, whose owners are whatever its server says"},
                      MediumCase{"FuseNosuid", {true, true, Fuse},
                                 "it is on a FUSE filesystem, whose owners are whatever its server says"},
                      MediumCase{"TmpfsNosuid", {true, true, Tmpfs}, ""},
                      MediumCase{"Unknown", {false, false, 0}, "its filesystem cannot be told"}),
    [](const ::testing::TestParamInfo<MediumCase>& param) { return std::string(param.param.name); });

// The judgement is made on the file that was opened, after the owner checks pass.
class LayerOnMedium : public ::testing::Test {
protected:
    // Each run gets a fresh folder named by its pid, cleared first in case an earlier run with the
    // same pid left one. The folder is set to 0755 so that neither it nor the layer fails the
    // owner checks.
    void SetUp() override {
        folder = fs::temp_directory_path() / ("tindra-medium-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms(0755));
        layer = folder / "libwnaspi32.so";
        // A copy of the running executable gives a real file owned by the test's user. The 0644
        // that follows overrides whatever permissions the copy took from its source.
        fs::copy_file("/proc/self/exe", layer);
        fs::permissions(layer, fs::perms(0644));
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
    fs::path layer;
};

TEST_F(LayerOnMedium, MountedNosuidIsRefusedForItsMediumAndTheFileIsNotKeptOpen) {
    // Static so the lambda can record the descriptor without capturing anything; -1 means the
    // reader was never called.
    static int askedAbout = -1;
    const auto nosuid = [](int descriptor) {
        askedAbout = descriptor;
        return MediumFacts{true, true, Ext4};
    };
    // The reader replaces readMediumFacts, so the medium can be made nosuid without mounting
    // anything. getuid is passed as the user whose files are trusted.
    const LayerFile examined = LayerFile::examine(layer.string(), ::getuid(), nosuid);
    EXPECT_EQ(examined.verdict(), LayerFile::Verdict::Refused);
    EXPECT_EQ(examined.refusalKind(), LayerFile::Refusal::Medium);
    EXPECT_EQ(examined.refusal(), NosuidRefusal);
    // A descriptor of 0 or more shows the facts were asked of the opened file, not of its path.
    EXPECT_GE(askedAbout, 0) << "asked about the opened file";
    // A refused layer is left closed: -1 means no descriptor is handed on.
    EXPECT_EQ(examined.descriptor(), -1);
}

TEST_F(LayerOnMedium, AnOwnerRefusalComesFirstAndOnALocalDiskTheFileIsTrusted) {
    const auto local = [](int) { return MediumFacts{true, false, Ext4}; };
    EXPECT_EQ(LayerFile::examine(layer.string(), ::getuid(), local).verdict(), LayerFile::Verdict::Trusted);
    // 0666 makes the layer writable by group and others. With the nosuid reader below, the refusal
    // is still Ownership, which shows the owner checks run before the medium is judged.
    fs::permissions(layer, fs::perms(0666));
    const auto nosuid = [](int) { return MediumFacts{true, true, Ext4}; };
    const LayerFile refused = LayerFile::examine(layer.string(), ::getuid(), nosuid);
    EXPECT_EQ(refused.refusalKind(), LayerFile::Refusal::Ownership);
    EXPECT_EQ(refused.refusal(), "it is writable by its group or by others");
}

// Reads the facts of a real open file, then checks that -1 yields known false rather than leftover
// facts.
TEST(MediumReader, TellsTheFilesystemOfAnOpenFileAndNothingOfNone) {
    const int file = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    // Read before close, while the descriptor still names the file.
    const MediumFacts facts = readMediumFacts(file);
    ::close(file);
    EXPECT_TRUE(facts.known);
    EXPECT_NE(facts.type, 0u);
    EXPECT_FALSE(readMediumFacts(-1).known);
}

}  // namespace
}  // namespace tindra::posix
