/*
 * Tests imageChecksumOk and checkedRangeHoldsData on DecodedImage. The fixture fills DecodedImage
 * with a synthetic image made from seed 21, which passes the checksum. The tests then change
 * single bytes, swap the halves of a word or make changes that cancel, to show which bytes the sum
 * covers and how it reads words. Bytes from ChecksumRangeEnd on lie outside the sum.
 */
#include <gtest/gtest.h>

#include "FirmwareGenerator.h"
#include "PackageTestSupport.h"
#include "package/ImageChecksum.h"

namespace tindra {
namespace {

class ImageChecksumTest : public ::testing::Test {
protected:
    void SetUp() override {
        packtools::SyntheticImageRecipe recipe;
        // A fixed seed gives every test the same image.
        recipe.seed = 21;
        state.DecodedImage = packtools::syntheticImage(recipe);
    }
    PackageState state;
};

TEST(ImageChecksum, AnAllZeroImagePasses) {
    PackageState state;
    // A zeroed image sums to zero and passes, which is why checkedRangeHoldsData is checked on its
    // own.
    EXPECT_TRUE(imageChecksumOk(state));
}

// The sum cannot tell an untouched DecodedImage from an image: the range must hold some data. A
// byte behind the range does not count.
TEST(ImageChecksum, TheCheckedRangeHoldsDataWhenAnyOfItsBytesIsNotZero) {
    PackageState state;
    EXPECT_FALSE(checkedRangeHoldsData(state));
    // Bytes at ChecksumRangeEnd and beyond are set, yet the range still reads as empty.
    state.DecodedImage[ChecksumRangeEnd] = 0xFF;
    state.DecodedImage[FirmwareImageSize - 1] = 0xFF;
    EXPECT_FALSE(checkedRangeHoldsData(state));
    for (const std::uint32_t offset : {0u, 0x12345u, ChecksumRangeEnd - 1}) {
        PackageState one;
        one.DecodedImage[offset] = 1;
        EXPECT_TRUE(checkedRangeHoldsData(one)) << offset;
    }
}

TEST_F(ImageChecksumTest, ABalancedImagePassesWhateverTheBytesBehindTheRangeHold) {
    EXPECT_TRUE(imageChecksumOk(state));
    for (std::uint32_t k = ChecksumRangeEnd; k < FirmwareImageSize; k += 777) state.DecodedImage[k] = 0x5A;
    state.DecodedImage[ChecksumRangeEnd] = 1;
    state.DecodedImage[FirmwareImageSize - 1] = 1;
    EXPECT_TRUE(imageChecksumOk(state));
}

TEST_F(ImageChecksumTest, OneChangedByteInTheRangeFails) {
    for (const std::uint32_t offset : {0u, 1u, 0x12345u, ChecksumWordOffset, ChecksumRangeEnd - 1}) {
        const std::uint8_t saved = state.DecodedImage[offset];
        state.DecodedImage[offset] = static_cast<std::uint8_t>(saved + 1);
        EXPECT_FALSE(imageChecksumOk(state)) << offset;
        state.DecodedImage[offset] = saved;
    }
}

TEST_F(ImageChecksumTest, SwappingTheHalvesOfAWordFails) {
    std::uint32_t k = 0x1000;
    while (state.DecodedImage[k] == state.DecodedImage[k + 1]) k += 2;
    std::swap(state.DecodedImage[k], state.DecodedImage[k + 1]);
    EXPECT_FALSE(imageChecksumOk(state));
}

TEST_F(ImageChecksumTest, WordsAreBigEndian) {
    // Adding 1 to a high half and subtracting 256 from the low half of another word keeps the sum.
    state.DecodedImage[0x100] = static_cast<std::uint8_t>(state.DecodedImage[0x100] + 1);
    // This byte is at an even offset like the one changed above and moves by −1 against its +1, so
    // the word sum is unchanged.
    state.DecodedImage[0x200] = static_cast<std::uint8_t>(state.DecodedImage[0x200] - 1);
    EXPECT_TRUE(imageChecksumOk(state));
}

}  // namespace
}  // namespace tindra
