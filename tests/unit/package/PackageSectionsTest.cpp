/*
 * Checks how findSection locates a section in a package image by its three key bytes, and what it
 * leaves in the state's cursor. The fixture writes two headers back to back: each is 48 bytes,
 * followed by its compressed data. The key bytes sit at header offsets 14, 16 and 18, each
 * followed by its complement, and the sizes and a complemented name field come after them. Mode 1
 * searches the section at offset 0 and mode 2 the section that follows its data. Other tests cover
 * rejection of empty or overlong sections, finding the name after its last separator, and bounds
 * on packageKeyField.
 */
#include <gtest/gtest.h>

#include "PackageTestSupport.h"

namespace tindra {
namespace {

using testing::writeSectionHeader;
using testing::zeroSlot;

constexpr std::array<std::uint8_t, 3> FirstKey{0x12, 0x34, 0x56};
constexpr std::array<std::uint8_t, 3> SecondKey{0x21, 0x43, 0x65};

class PackageSectionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        slot = zeroSlot();
        writeSectionHeader(*slot, 0, FirstKey, 0x1A0000, 1000, "FW\\VKM310\\KV23");
        // The second header starts at 48 + 1000 = 1048, directly behind the first section's 1000
        // data bytes.
        writeSectionHeader(*slot, 48 + 1000, SecondKey, 0x1A0000, 2000, "FW\\VKM310\\KV24");
        useSlot(state, *slot);
    }
    std::unique_ptr<FirmwareSlot> slot;
    PackageState state;
};

TEST_F(PackageSectionsTest, FirstSectionMatchesInModeOne) {
    state.SectionKey = FirstKey;
    EXPECT_TRUE(findSection(state, 1));
    EXPECT_EQ(state.cursor.keyPosition, 14u);
    EXPECT_EQ(state.cursor.dataPosition, 48u);
    EXPECT_EQ(state.cursor.remaining, 1000u);
    EXPECT_EQ(state.cursor.decodedSize, 0x1A0000u);
    EXPECT_EQ(sectionVersionCharacters(state), (std::array<std::uint8_t, 2>{'2', '3'}));
}

TEST_F(PackageSectionsTest, SecondKeyMatchesOnlyInModeTwoAndTheCursorDescribesTheSecondSection) {
    state.SectionKey = SecondKey;
    EXPECT_FALSE(findSection(state, 1));
    ASSERT_TRUE(findSection(state, 2));
    EXPECT_EQ(state.cursor.sectionStart, 1048u);
    EXPECT_EQ(state.cursor.keyPosition, 1048u + 14);
    EXPECT_EQ(state.cursor.namePosition, 1048u + 32 + 10);
    EXPECT_EQ(state.cursor.dataPosition, 1048u + 48);
    EXPECT_EQ(state.cursor.remaining, 2000u);
    EXPECT_EQ(sectionVersionCharacters(state), (std::array<std::uint8_t, 2>{'2', '4'}));
    // The first section's KeyField stays at package bytes 14..19.
    const auto first = packageKeyField(state, FirstSectionKeyPosition);
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)[0], 0x12);
    // Byte 1 of the field is the complement of key byte 0x12, so packageKeyField returns the
    // stored bytes as they are, complements included.
    EXPECT_EQ((*first)[1], 0xED);
}

TEST_F(PackageSectionsTest, ComplementsAreNotComparedAndEveryKeyByteIs) {
    // Byte 15 holds the complement of key byte 0.
    slot->FirmwareImage[15] = 0;  // complement of key byte 0 damaged
    state.SectionKey = FirstKey;
    EXPECT_TRUE(findSection(state, 1));
    for (std::size_t k = 0; k < 3; ++k) {
        state.SectionKey = FirstKey;
        state.SectionKey[k] ^= 1;
        EXPECT_FALSE(findSection(state, 1)) << "key byte " << k;
    }
}

// The zeros behind a lone section are no section, even for a drive whose key bytes are all 0:
// it would decode nothing and upload a stale image.
TEST(PackageSections, TheZerosBehindALoneSectionNeverMatch) {
    auto slot = zeroSlot();
    writeSectionHeader(*slot, 0, FirstKey, 0x1A0000, 1000, "FW\\KV23");
    PackageState state;
    useSlot(state, *slot);
    state.SectionKey = {0, 0, 0};
    // The second header would start at 1048, where all bytes are zero, so both its sizes are 0 and
    // it is rejected as empty even though its key bytes match.
    EXPECT_FALSE(findSection(state, 1));
    EXPECT_FALSE(findSection(state, 2));
}

TEST(PackageSections, AnEmptySectionNeverMatches) {
    struct Case {
        std::uint32_t decodedSize;
        std::uint32_t compressedSize;
        bool matches;
    };
    // A zero decoded size or a zero compressed size rejects the section; 1 and 1 is the smallest
    // pair that matches.
    for (const Case& c : {Case{0, 100, false}, Case{100, 0, false}, Case{1, 1, true}}) {
        auto slot = zeroSlot();
        writeSectionHeader(*slot, 0, FirstKey, c.decodedSize, c.compressedSize, "KV23");
        PackageState state;
        useSlot(state, *slot);
        state.SectionKey = FirstKey;
        EXPECT_EQ(findSection(state, 1), c.matches) << c.decodedSize << " " << c.compressedSize;
    }
}

TEST(PackageSections, ASectionReachingBeyondTheImageHasNoMatchAndNothingIsReadOutside) {
    auto slot = zeroSlot();
    // The first section's data runs to the last byte: it fits.
    writeSectionHeader(*slot, 0, FirstKey, 10, FirmwareImageSize - 48, "KV23");
    PackageState state;
    useSlot(state, *slot);
    state.SectionKey = FirstKey;
    // The data ends at 48 + (FirmwareImageSize - 48), exactly the image size.
    EXPECT_TRUE(findSection(state, 1));
    // One byte more does not.
    writeSectionHeader(*slot, 0, FirstKey, 10, FirmwareImageSize - 47, "KV23");
    EXPECT_FALSE(findSection(state, 1));
    // The second section would start beyond the image.
    state.SectionKey = {0, 0, 0};
    // This start is 48 + FirmwareImageSize - 47, which is one byte past the image.
    EXPECT_FALSE(findSection(state, 2));
    // Whatever position the failed search left in the cursor, nothing is read there, and the
    // version characters come back as zeros.
    EXPECT_FALSE(packageKeyField(state, state.cursor.keyPosition));
    EXPECT_EQ(sectionVersionCharacters(state), (std::array<std::uint8_t, 2>{0, 0}));
    // A size that wraps 32 bits.
    writeSectionHeader(*slot, 0, FirstKey, 10, 0xFFFFFFF0u, "KV23");
    state.SectionKey = FirstKey;
    // In 32-bit arithmetic, 48 + 0xFFFFFFF0 wraps to 0x20. The sum would then look in range, so
    // the bounds check must not rely on it.
    EXPECT_FALSE(findSection(state, 1));
    EXPECT_FALSE(findSection(state, 2));
}

TEST(PackageSections, TheNameProperFollowsTheLastSeparator) {
    struct Case {
        std::string field;
        std::uint32_t namePosition;  // relative to the section start
        std::array<std::uint8_t, 2> version;
    };
    // namePosition is 32 plus the index after the last separator, and the version is the two bytes
    // at namePosition + 2 and + 3. For "abc", those are 'c' and a stored 0xFF padding byte, which
    // reads back as 0.
    const Case cases[] = {
        {"FW\\VKM310\\KV23", 32 + 10, {'2', '3'}},
        {"A\\B\\C\\D\\KV45", 32 + 8, {'4', '5'}},
        {"KV67", 32, {'6', '7'}},          // no separator: header bytes 34 and 35
        {"\\KV89", 33, {'8', '9'}},
        {"abc", 32, {'c', 0}},             // a short field: the padding complements back to 0
    };
    for (const Case& c : cases) {
        auto slot = zeroSlot();
        writeSectionHeader(*slot, 0, FirstKey, 10, 10, c.field);
        PackageState state;
        useSlot(state, *slot);
        findSection(state, 1);
        EXPECT_EQ(state.cursor.namePosition, c.namePosition) << c.field;
        EXPECT_EQ(sectionVersionCharacters(state), c.version) << c.field;
    }
}

TEST(PackageSections, ASeparatorInTheLastByteOfTheFieldPointsTheNameBehindIt) {
    auto slot = zeroSlot();
    writeSectionHeader(*slot, 0, FirstKey, 10, 10, "");
    // Byte 47 is the last byte of the name field, so the name begins at 48, inside the data. Bytes
    // 50 and 51 are stored complemented, like the name characters.
    slot->FirmwareImage[47] = StoredNameSeparator;
    slot->FirmwareImage[50] = static_cast<std::uint8_t>(~'4');
    slot->FirmwareImage[51] = static_cast<std::uint8_t>(~'2');
    PackageState state;
    useSlot(state, *slot);
    findSection(state, 1);
    EXPECT_EQ(state.cursor.namePosition, 48u);
    EXPECT_EQ(sectionVersionCharacters(state), (std::array<std::uint8_t, 2>{'4', '2'}));
}

TEST(PackageSections, KeyFieldsAtTheEndOfTheImage) {
    auto slot = zeroSlot();
    PackageState state;
    useSlot(state, *slot);
    // The 6-byte field fits only when it ends at or before the last byte of the image; 0xFFFFFFFF
    // must not wrap into range.
    EXPECT_TRUE(packageKeyField(state, FirmwareImageSize - 6));
    EXPECT_FALSE(packageKeyField(state, FirmwareImageSize - 5));
    EXPECT_FALSE(packageKeyField(state, 0xFFFFFFFFu));
}

}  // namespace
}  // namespace tindra
