// A package section whose compressed data is damaged must never reach the drive as whatever the
// decoder left behind. DecodedImage starts as zeros and zeros balance the checksum, so a decode
// that gave up (or fell short of decodedSize) is refused as "Checksum error!" before any block,
// with exit status 1; a damaged stream that still decodes in full is caught by the sum.
#include "PackageBuilder.h"
#include "ScenarioFixture.h"
#include "package/SectionFormat.h"

namespace tindra::scenarios {
namespace {

struct DamagedPackage : Scenario {
    std::vector<std::uint8_t> intended;  // what the drive's section decodes to when intact

    // One package for every case: building it (compressing 2 MiB) costs more than a run.
    void usePackage() {
        useFamily("B");
        static const auto built = [signature = set.profile.PackageSignature] {
            packtools::SyntheticImageRecipe recipe;
            recipe.seed = 41;
            auto image = packtools::syntheticImage(recipe);
            const std::vector<packtools::SectionSource> sections{{image, recipe.key, "FW\\VKM310\\KV23"}};
            std::string error;
            auto package = packtools::buildPackage(signature, sections, error);
            return std::make_pair(image, package.value_or(std::vector<std::uint8_t>{}));
        }();
        ASSERT_FALSE(built.second.empty());
        intended = built.first;
        set.image = built.second;
    }

    // Refused before any block: the message, exit status 1 and a drive that got nothing.
    ::testing::AssertionResult refused() {
        if (exitStatus != 1) return ::testing::AssertionFailure() << "exit status " << exitStatus;
        if (messageTexts() != Strings{MessageAdministrator, MessageChecksumError}) {
            return ::testing::AssertionFailure() << "last message: " << ui.messages.back().text;
        }
        if (driveState(0).blocksWritten != 0 || driveState(0).commits != 0) {
            return ::testing::AssertionFailure() << driveState(0).blocksWritten << " blocks written";
        }
        return flashHolds(0, intended, {});
    }
    // Updated: the flash holds the intended image, and only then is the update a success.
    ::testing::AssertionResult updatedWithTheIntendedImage() {
        if (exitStatus != 0) return ::testing::AssertionFailure() << "exit status " << exitStatus;
        if (messageTexts() != Strings{MessageAdministrator, MessageUpdateSuccessful}) {
            return ::testing::AssertionFailure() << "last message: " << ui.messages.back().text;
        }
        return flashHolds(0, intended, {{0, 0x1A0000}});
    }
};

// The first block's code-length table is damaged: the decoder reports a bad table and stops with
// nothing written. Uploading that all-zero image would wipe the drive.
TEST_F(DamagedPackage, ASectionThatDoesNotDecodeIsRefusedBeforeAnyBlock) {
    usePackage();
    set.image[SectionHeaderSize + 2] ^= 0xFF;
    addDrive(0);
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::No);

    run();
    EXPECT_NE(decoderOutput.str().find("Bad table"), std::string::npos) << decoderOutput.str();
    EXPECT_TRUE(refused());
    EXPECT_EQ(commands(0), (scanCommands() + runPrologue() + Strings{cdb::readPage()}));
    EXPECT_FALSE(form().borderIcons.systemMenu) << "the close box stays removed";
    EXPECT_NE(form().StatusBar1Text, "Update Successful");
    EXPECT_TRUE(nothingSentAfterUnload());
}

// A section header that claims more bytes than its stream holds: the decode falls short.
TEST_F(DamagedPackage, ASectionThatDecodesToFewerBytesThanItClaimsIsRefused) {
    usePackage();
    // decodedSize beyond the 2 MiB the decoder can write; the first section's compressed data
    // starts right after its header.
    set.image[SectionDecodedSizeOffset] = 0x7F;
    addDrive(0);
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::No);

    run();
    EXPECT_TRUE(refused());
}

// A single-byte change in the first block header (the block size and the code-length tables, every
// third byte of the first 64) ends one of two ways: refused with nothing written, or updated with
// exactly the intended image.
class DamagedBlockHeader : public DamagedPackage, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(DamagedBlockHeader, RefusedOrUpdatedWithTheIntendedImage) {
    usePackage();
    set.image[SectionHeaderSize + GetParam()] ^= 0x5A;
    addDrive(0);
    ui.answer(MessageAnswer::Yes);
    ui.answer(MessageAnswer::No);

    run();
    const bool success = !ui.messages.empty() && ui.messages.back().text == MessageUpdateSuccessful;
    if (success) {
        EXPECT_TRUE(updatedWithTheIntendedImage());
    } else {
        EXPECT_TRUE(refused());
    }
}

INSTANTIATE_TEST_SUITE_P(FirstSixtyFourBytes, DamagedBlockHeader, ::testing::Range(0u, 64u, 3u));

}  // namespace
}  // namespace tindra::scenarios
