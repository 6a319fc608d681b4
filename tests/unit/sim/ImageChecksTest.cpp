// A drive that checks the image its loader starts activates a complete upload only when the
// checksum word and the key field hold; a damaged image is treated like a cut-short one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ConfigParser.h"
#include "SimRequests.h"

namespace tindra::sim::test {
namespace {

// One upload block, the full image length (52 blocks), and the even offset of the checksum word,
// which ends 4 bytes before the image's end.
constexpr std::uint32_t Block = 0x8000;
constexpr std::uint32_t ImageLength = 0x1A0000;
constexpr std::uint32_t ChecksumOffset = 0x19FFFA;

// Which single part of the image to spoil.
enum class Damage { None, ChecksumWord, KeyField };

// An image of varied bytes with a valid key field at `bootArea` + 1018 and a checksum word that
// makes its words up to 0x19FFFC add up to zero; then `damage` done to it.
std::vector<std::uint8_t> image(std::uint32_t bootArea, Damage damage) {
    std::vector<std::uint8_t> bytes(ImageLength);
    // A varied byte pattern, so the sum is not trivially zero.
    for (std::uint32_t i = 0; i < ImageLength; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 11));
    const std::uint8_t key[6] = {0x12, 0xED, 0x34, 0xCB, 0x56, 0xA9};
    // Six key bytes, each followed by its complement.
    std::copy(std::begin(key), std::end(key), bytes.begin() + bootArea + 1018);
    // The key is damaged before the checksum is computed, so the checksum still holds and only the
    // key check can catch the damage.
    if (damage == Damage::KeyField) bytes[bootArea + 1018 + 3] = 0xCC;  // 0x34 + 0xCC is not 0xFF
    // The checksum word is cleared first, so its old bytes do not enter the sum.
    bytes[ChecksumOffset] = 0;
    bytes[ChecksumOffset + 1] = 0;
    std::uint32_t sum = 0;
    // Sums big-endian 16-bit words from 0 up to 0x19FFFC, with the checksum word counted as zero.
    for (std::uint32_t i = 0; i < ChecksumOffset + 2; i += 2) sum += (bytes[i] << 8) | bytes[i + 1];
    // The two's complement of the low 16 bits. A sum ending in 0x1234 gives 0xEDCC, and 0x1234 +
    // 0xEDCC = 0x10000, so the full sum is 0 modulo 0x10000. A sum ending in 0 gives 0 through the
    // final mask.
    const std::uint32_t word = (0x10000 - (sum & 0xFFFF)) & 0xFFFF;
    bytes[ChecksumOffset] = static_cast<std::uint8_t>(word >> 8);
    bytes[ChecksumOffset + 1] = static_cast<std::uint8_t>(word);
    // Flipping one bit afterwards breaks the sum by exactly one.
    if (damage == Damage::ChecksumWord) bytes[ChecksumOffset + 1] ^= 0x01;
    return bytes;
}

// One table row: which checks the drive makes, where its boot area is, what damage the image has,
// how an incomplete commit is answered, how the image is saved, and whether the new revision
// results.
struct CheckCase {
    const char* name;
    bool checksum;
    bool key;
    std::uint32_t bootArea;
    Damage damage;
    IncompleteCommit incomplete;
    bool saveByWriteBuffer;  // the last block goes as a mode-7 segment instead of a commit
    bool activates;
};

class ImageChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ImageChecks, OnlyAnIntactImageActivates) {
    const CheckCase& c = GetParam();
    SimConfig config;
    DriveConfig& drive = config.addDrive(0, 1);
    drive.revision = "PR04";
    drive.newRevision = "PR05";
    // Real reload answers with a 9000 ms reload, and one range covering the whole image, so every
    // block must arrive.
    drive.reloadAnswer = ReloadAnswer::Real;
    drive.reloadMs = 9000;
    drive.imageRanges = {{0, ImageLength}};
    drive.incompleteCommit = c.incomplete;
    drive.checkImageChecksum = c.checksum;
    drive.checkImageKey = c.key;
    drive.bootArea = c.bootArea;
    Emulator emulator(config);

    const std::vector<std::uint8_t> bytes = image(c.bootArea, c.damage);
    const std::uint32_t lastBlock = ImageLength - Block;
    // The 52 blocks go in ascending order. With saveByWriteBuffer the last one is a mode-7
    // segment, which saves the image in place of a commit.
    for (std::uint32_t address = 0; address < ImageLength; address += Block) {
        const bool segment = c.saveByWriteBuffer && address == lastBlock;
        Exec request = segment ? writeBuffer(0, 1, 7, 0, address, Block, 0) : writeBlock(0, 1, address, Block);
        std::memcpy(request.buffer.data(), bytes.data() + address, Block);
        const std::uint8_t status = run(emulator, request);
        if (segment) {
            // A segment completing a failing image is refused only when the drive is set to
            // refuse; otherwise it is taken and the old firmware kept.
            const bool refused = !c.activates && c.incomplete == IncompleteCommit::Refuse;
            ASSERT_EQ(status, refused ? aspi::SS_ERR : aspi::SS_COMP);
            if (refused) {
                EXPECT_EQ(request.sense(), SenseInvalidParameterList);
            }
        } else {
            ASSERT_EQ(status, aspi::SS_COMP) << address;
        }
    }
    // Without a saving segment, a commit activates the image or rejects it.
    if (!c.saveByWriteBuffer) {
        Exec take = commit(0, 1, 0);
        const bool refused = !c.activates && c.incomplete == IncompleteCommit::Refuse;
        ASSERT_EQ(run(emulator, take), refused ? aspi::SS_ERR : aspi::SS_COMP);
        if (refused) {
            EXPECT_EQ(take.sense(), SenseInvalidParameterList);
        }
    }
    // 60 s is well past the 9 s reload.
    emulator.advanceTo(emulator.nowMs() + 60000);
    Exec identity = inquiry(0, 1);
    ASSERT_EQ(run(emulator, identity), aspi::SS_COMP);
    // Bytes 32 to 35 of INQUIRY data hold the revision.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&identity.buffer[32]), 4), c.activates ? "PR05" : "PR04");
    // A rejected image counts as one incomplete commit, whether it was refused or kept on the old
    // firmware.
    EXPECT_EQ(emulator.driveState(0, 1)->incompleteCommits, c.activates ? 0u : 1u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), emulator.driveState(0, 1)->flash.begin()))
        << "the drive keeps what it was sent either way";
}

constexpr auto Old = IncompleteCommit::OldFirmware;
constexpr auto Refuse = IncompleteCommit::Refuse;
constexpr std::uint32_t Boot = 0x190000;
// Rows vary one thing at a time. An intact image activates under either incomplete-commit answer.
// A damaged checksum or key is rejected while its check is on and ignored while it is off. The key
// is looked for at the configured boot area.
INSTANTIATE_TEST_SUITE_P(
    Table, ImageChecks,
    ::testing::Values(CheckCase{"IntactImage", true, true, Boot, Damage::None, Old, false, true},
                      CheckCase{"IntactImageRefusing", true, true, Boot, Damage::None, Refuse, false, true},
                      CheckCase{"BrokenChecksum", true, true, Boot, Damage::ChecksumWord, Old, false, false},
                      CheckCase{"BrokenChecksumRefused", true, true, Boot, Damage::ChecksumWord, Refuse, false, false},
                      CheckCase{"DamagedKey", true, true, Boot, Damage::KeyField, Old, false, false},
                      CheckCase{"DamagedKeyRefused", true, true, Boot, Damage::KeyField, Refuse, false, false},
                      CheckCase{"DamagedKeyBySaveRefused", true, true, Boot, Damage::KeyField, Refuse, true, false},
                      CheckCase{"BrokenChecksumBySave", true, true, Boot, Damage::ChecksumWord, Old, true, false},
                      CheckCase{"IntactImageBySave", true, true, Boot, Damage::None, Refuse, true, true},
                      CheckCase{"KeyInAnotherBootArea", false, true, 0x100000, Damage::None, Refuse, false, true},
                      CheckCase{"DamagedKeyInAnotherBootArea", false, true, 0x100000, Damage::KeyField, Refuse,
                                false, false},
                      CheckCase{"OnlyTheKeyChecked", false, true, Boot, Damage::ChecksumWord, Refuse, false, true},
                      CheckCase{"OnlyTheChecksumChecked", true, false, Boot, Damage::KeyField, Refuse, false, true},
                      CheckCase{"NoChecksAsBefore", false, false, Boot, Damage::KeyField, Refuse, false, true}),
    [](const ::testing::TestParamInfo<CheckCase>& param) { return std::string(param.param.name); });

TEST(ImageChecks, ConfigurationKeys) {
    SimConfig config;
    std::string error;
    ASSERT_TRUE(parseSimConfig("[drive 0:1]\nimage_checks = key checksum\nboot_area = 0x100000\n[drive 0:2]\n"
                               "image_checks = key\n",
                               "", config, error))
        << error;
    // The order of the words in image_checks does not matter, and a drive without boot_area uses
    // 0x190000.
    EXPECT_TRUE(config.drives.at(0).checkImageChecksum);
    EXPECT_TRUE(config.drives.at(0).checkImageKey);
    EXPECT_EQ(config.drives.at(0).bootArea, 0x100000u);
    EXPECT_FALSE(config.drives.at(1).checkImageChecksum);
    EXPECT_TRUE(config.drives.at(1).checkImageKey);
    EXPECT_EQ(config.drives.at(1).bootArea, 0x190000u);

    for (const char* bad : {"image_checks =", "image_checks = crc", "image_checks = key sum", "boot_area = 0x1FFC01",
                            "boot_area = later"}) {
        SimConfig ignoredConfig;
        EXPECT_FALSE(parseSimConfig(std::string("[drive 0:1]\n") + bad + "\n", "", ignoredConfig, error)) << bad;
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace tindra::sim::test
