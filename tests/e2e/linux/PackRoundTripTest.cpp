// What a vendor does with tindra-pack, for every model family: generate a set, build a package
// from its image where the family takes packages, embed the set into a copy of the real program,
// and let that program update an emulated drive of the family. The drive's flash must then hold
// exactly the uploaded ranges of the image, byte for byte, and the erased state everywhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "ProgramRun.h"
#include "package/FirmwareSlot.h"

namespace tindra::e2e {
namespace {

const std::string Program = TINDRA_PROGRAM;
const std::string Pack = TINDRA_PACK_PROGRAM;
const std::filesystem::path EmulatedLayer = TINDRA_EMULATED_LAYER;

struct Range {
    std::uint32_t begin, end;
};

struct RoundTripCase {
    const char* name;
    const char* family;          // tindra-pack generate FAMILY
    const char* product;         // the emulated drive's model
    const char* revision;        // the set's revision, which the drive reports after the update
    bool package;                // build a package of the generated image and embed that
    std::vector<Range> uploaded;  // what the drive must hold from the image afterwards
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

// Runs tindra-pack in `folder`; the test fails with its messages when it does not succeed.
::testing::AssertionResult pack(const std::filesystem::path& folder, const std::vector<std::string>& args) {
    const RunResult run = runProgram(Pack, folder, args, "", {}, 120);
    if (run.exitStatus == 0 && run.errors.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "tindra-pack " << args[0] << " exited " << run.exitStatus << ": "
                                         << run.errors;
}

class PackRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(PackRoundTrip, TheProgramFlashesTheEmbeddedSetByteForByte) {
    const RoundTripCase& c = GetParam();
    const auto folder = freshFolder(std::string("round-trip-") + c.name);
    ASSERT_TRUE(pack(folder, {"generate", c.family, "set"}));
    const std::string image = readFile(folder / "set" / "image.bin");
    ASSERT_EQ(image.size(), FirmwareImageSize);
    if (c.package) {
        // The generated plain image becomes the single section of a package for the drive's key.
        std::filesystem::rename(folder / "set" / "image.bin", folder / "plain.bin");
        ASSERT_TRUE(pack(folder, {"build", "plain.bin", "--key", "12,34,56", "--name",
                                  std::string("FW\\VKM310\\") + c.revision, "--signature", "NRL VKM310 KV ",
                                  "set/image.bin"}));
        ASSERT_TRUE(pack(folder, {"info", "set/image.bin"}));
    }
    std::filesystem::copy_file(Program, folder / "tindra");
    ASSERT_TRUE(pack(folder, {"embed", "tindra", "set"}));
    std::filesystem::copy_file(EmulatedLayer, folder / "libwnaspi32.so");
    const std::string revision = c.revision;
    std::ofstream(folder / "tindra-sim.ini") << "[layer]\ntime_scale = 100\nstate = state.ini\n"
                                                "[drive 0:1]\nproduct = DVD-RW " << c.product << "\n"
                                             << "revision = " << revision.substr(0, 2) << "00\n"
                                             << "new_revision = " << revision << "\n"
                                             << "key = 12 34 56\nvariant_digit = 3\n"
                                             << (std::string(c.family).rfind("C", 0) == 0 ? "upper_region = 0x190000\n" : "");

    const RunResult run = runProgram((folder / "tindra").string(), folder, {}, "y\nu\nn\n", {{"LC_ALL", "C"}}, 120);

    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find("Update Successful.\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Drive list: * 1) NORLO   DVD-RW " + std::string(c.product) + "  " + revision),
              std::string::npos)
        << run.output;
    const std::string flash = readFile(folder / "state.ini.0-1.flash");
    ASSERT_EQ(flash.size(), FirmwareImageSize);
    std::string expected(FirmwareImageSize, '\xFF');
    for (const Range& r : c.uploaded) std::copy(image.begin() + r.begin, image.begin() + r.end, expected.begin() + r.begin);
    const auto differs = std::mismatch(expected.begin(), expected.end(), flash.begin());
    EXPECT_TRUE(differs.first == expected.end())
        << "the flash differs first at 0x" << std::hex << (differs.first - expected.begin());
}

INSTANTIATE_TEST_SUITE_P(
    Families, PackRoundTrip,
    ::testing::Values(RoundTripCase{"VendorBlock", "A", "LHM-610", "KA31", false, {{0, 0x1A0000}}},
                      RoundTripCase{"PackagePlain", "B", "VKM-310", "KV23", false, {{0, 0x1A0000}}},
                      RoundTripCase{"PackageBuilt", "B", "VKM-310", "KV23", true, {{0, 0x1A0000}}},
                      RoundTripCase{"TwoRegions", "C", "LGM-740", "KG12", false, {{0, 0x180000}, {0x190000, 0x200000}}},
                      RoundTripCase{"UpperRegionOnly", "C-upper", "LGM-740", "KG12", false, {{0x190000, 0x200000}}},
                      RoundTripCase{"WriteBuffer", "writebuffer", "PRV-550", "PR05", false, {{0, 0x1A0000}}}),
    [](const ::testing::TestParamInfo<RoundTripCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tindra::e2e
