/*
 * Tests the package image helpers. They cover the compiled-in slot and the profile decoded from
 * it, big-endian header decoding, revision text, the signature test, profile limits, version
 * arithmetic, the choice of upload source, and section decoding of LH4 streams built by the test
 * encoder. Most tests take a zeroSlot, attach it with useSlot, then write header or image bytes
 * into the slot; the state reads the slot's bytes as they are at each call. Decoding tests send
 * decoderMessages and decoderProgress to string streams, either to check them or to keep them
 * quiet.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "FirmwareGenerator.h"
#include "Lh4Encoder.h"
#include "PackageTestSupport.h"

namespace tindra {
namespace {

using testing::zeroSlot;

// The build embeds the VKM-310 set: a package of two sections for two drive keys.
TEST(EmbeddedImage, TheCompiledInSetIsTheVkm310Package) {
    // A default PackageState already refers to the compiled-in slot; no useSlot call is made.
    PackageState state;
    const FirmwareSlot& slot = *state.slot;
    EXPECT_EQ(std::string(slot.marker, 6), "[[[-->");
    EXPECT_STREQ(slot.TargetModel, "VKM-310");
    EXPECT_EQ(slot.pageLetter, 0);
    EXPECT_EQ(slot.commitFlags, 0);
    EXPECT_EQ(slot.pageByte6, 0xF1);
    EXPECT_EQ(slot.pageByte5, 0xF1);
    EXPECT_EQ(state.PackageSignature, "NRL VKM310 KV ");
    EXPECT_EQ(imageRevisionText(state), "KV23");
    // The offset, length, block size and boot area fields are filled only by decodeImageHeader.
    decodeImageHeader(state);
    EXPECT_EQ(state.startOffset, 0u);
    EXPECT_EQ(state.length, 0x1A0000u);
    EXPECT_EQ(state.blockSize, 0x8000u);
    EXPECT_EQ(state.bootAreaOffset, 0x190000u);
    EXPECT_EQ(state.timeoutSeconds, 60u);
    EXPECT_EQ(slot.ImageHeader[17], 0x51);
    EXPECT_TRUE(profileUsable(state));
    // signatureTest records its verdict in ImageKind: 3 for the exact signature, 1 otherwise, as
    // the signature test below shows.
    signatureTest(state);
    EXPECT_EQ(state.ImageKind, 3);

    std::ostringstream quiet;
    state.decoderProgress = &quiet;
    // Each key must find its section as section 1 or 2. The byte checked lies 1018 bytes into the
    // boot area at 0x190000 and must equal the key's first byte, so each key decodes a different
    // section.
    for (const auto key : {std::array<std::uint8_t, 3>{0x12, 0x34, 0x56}, std::array<std::uint8_t, 3>{0x21, 0x43, 0x65}}) {
        state.SectionKey = key;
        ASSERT_TRUE(findSection(state, 1) || findSection(state, 2));
        EXPECT_TRUE(decodeSection(state));
        EXPECT_TRUE(imageChecksumOk(state));
        EXPECT_TRUE(checkedRangeHoldsData(state));
        EXPECT_EQ(state.DecodedImage[0x190000 + 1018], key[0]);
    }
}

TEST(EmbeddedImage, HeaderFieldsAreBigEndian) {
    auto slot = zeroSlot();
    // Traced through the expectations: bytes 5–6 (12 34) give the start 0x1234, bytes 7–10 (00 1A
    // 00 00) give the length 0x1A0000 = 1703936, bytes 11–12 (80 01) give the block size 0x8001,
    // bytes 13–16 (00 19 00 00) give 0x190000, and bytes 18–19 (01 2C) give 300 seconds.
    const std::uint8_t header[20] = {'k', 'v', '2', '3', 0, 0x12, 0x34, 0x00, 0x1A, 0x00, 0x00, 0x80, 0x01,
                                     0x00, 0x19, 0x00, 0x00, 0xEE, 0x01, 0x2C};
    std::memcpy(slot->ImageHeader, header, 20);
    slot->commitFlags = 5;
    PackageState state;
    useSlot(state, *slot);
    // decodeTimeout fills only the time-out; every other field waits for decodeImageHeader.
    decodeTimeout(state);
    EXPECT_EQ(state.timeoutSeconds, 300u);
    EXPECT_EQ(state.length, 0u);  // only the time-out so far
    decodeImageHeader(state);
    EXPECT_EQ(state.startOffset, 0x1234u);
    EXPECT_EQ(state.length, 1703936u);
    EXPECT_EQ(state.blockSize, 0x8001u);
    EXPECT_EQ(state.bootAreaOffset, 0x190000u);
    EXPECT_EQ(state.commitFlags, 5);
    EXPECT_EQ(imageRevisionText(state), "kv23");
}

TEST(EmbeddedImage, TheRevisionTextEndsAtTheFirstZeroAndAtFourCharacters) {
    auto slot = zeroSlot();
    PackageState state;
    useSlot(state, *slot);
    EXPECT_EQ(imageRevisionText(state), "");
    // The text is at most the first four header bytes and stops at the first zero; an all-zero
    // slot gives "".
    std::memcpy(slot->ImageHeader, "AB\0D", 4);
    EXPECT_EQ(imageRevisionText(state), "AB");
    std::memcpy(slot->ImageHeader, "ABCDE", 5);  // byte 4 not zero: the text still ends
    EXPECT_EQ(imageRevisionText(state), "ABCD");
}

TEST(EmbeddedImage, OnlyTheExactSignatureMakesAPackage) {
    auto slot = zeroSlot();
    PackageState state;
    useSlot(state, *slot);
    std::memcpy(slot->FirmwareImage, "NRL VKM310 KV ", 14);
    signatureTest(state);
    EXPECT_EQ(state.ImageKind, 3);
    // Flipping bit 0x20 of any one of the 14 bytes makes the image kind 1; the exact bytes are
    // restored after each try.
    for (std::size_t i = 0; i < 14; ++i) {
        const std::uint8_t saved = slot->FirmwareImage[i];
        slot->FirmwareImage[i] = static_cast<std::uint8_t>(saved ^ 0x20);  // letter case, or a blank
        signatureTest(state);
        EXPECT_EQ(state.ImageKind, 1) << i;
        slot->FirmwareImage[i] = saved;
    }
    slot->FirmwareImage[14] = 0x77;  // byte 14 is not part of it
    signatureTest(state);
    EXPECT_EQ(state.ImageKind, 3);
}

TEST(EmbeddedImage, ProfileUsability) {
    struct Case {
        std::uint32_t startOffset, length, blockSize;
        bool usable;
    };
    // The block size must be 1 to 65535. Start plus length must not pass 0x200000: 0x10000 +
    // 0x1F0000 = 0x200000 is usable, one byte more is not. Lengths near 2^32 are refused even
    // where the sum would wrap.
    const Case cases[] = {
        {0, 0x1A0000, 0x8000, true},   {0, 0x1A0000, 0, false},        {0, 0x1A0000, 65535, true},
        {0, 0x1A0000, 65536, false},   {0x10000, 0x1F0000, 1, true},    {0x10000, 0x1F0001, 1, false},
        {0, 0xFFFFFFFFu, 1, false},    {0xFFFF, 0xFFFFFFFFu, 1, false},
    };
    for (const Case& c : cases) {
        PackageState state;
        state.startOffset = c.startOffset;
        state.length = c.length;
        state.blockSize = c.blockSize;
        EXPECT_EQ(profileUsable(state), c.usable) << c.startOffset << " " << c.length << " " << c.blockSize;
    }
}

TEST(EmbeddedImage, VersionArithmeticWrapsWithoutADigitCheck) {
    EXPECT_EQ(versionNumber('2', '3'), 23);
    EXPECT_EQ(versionNumber('9', '9'), 99);
    // The result is 10 × (a − '0') + (b − '0') kept to 8 bits, with no digit check: 'A','B' gives
    // 10 × 17 + 18 = 188, and ' ','0' gives −160, which wraps to 96.
    EXPECT_EQ(versionNumber('A', 'B'), static_cast<std::uint8_t>(10 * 17 + 18));
    EXPECT_EQ(versionNumber('z', 'z'), static_cast<std::uint8_t>(10 * 74 + 74));
    EXPECT_EQ(versionNumber(' ', '0'), static_cast<std::uint8_t>(-160));
}

TEST(EmbeddedImage, TheUploadSourceIsOneOfTheTwoImages) {
    auto slot = zeroSlot();
    PackageState state;
    useSlot(state, *slot);
    // false selects the slot's raw image and true the decoded one; both span FirmwareImageSize
    // bytes.
    EXPECT_EQ(uploadSource(state, false).data(), slot->FirmwareImage);
    EXPECT_EQ(uploadSource(state, true).data(), state.DecodedImage.data());
    EXPECT_EQ(uploadSource(state, false).size(), FirmwareImageSize);
    EXPECT_EQ(uploadSource(state, true).size(), FirmwareImageSize);
}

TEST(SectionDecoding, DecodesTheSectionAtTheCursorAndAdvancesIt) {
    auto slot = zeroSlot();
    const auto data = packtools::firmwareLikeBytes(10000, 4);
    const auto stream = packtools::encodeLh4(data);
    // The section header occupies the first 48 bytes of the slot image, which is why the stream is
    // copied in at offset 48.
    testing::writeSectionHeader(*slot, 0, {1, 2, 3}, 10000, static_cast<std::uint32_t>(stream.size()), "KV23");
    std::copy(stream.begin(), stream.end(), slot->FirmwareImage + 48);
    PackageState state;
    useSlot(state, *slot);
    std::ostringstream messages, progress;
    state.decoderMessages = &messages;
    state.decoderProgress = &progress;
    state.SectionKey = {1, 2, 3};
    ASSERT_TRUE(findSection(state, 1));
    EXPECT_TRUE(decodeSection(state));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), state.DecodedImage.begin()));
    EXPECT_EQ(progress.str(), "...");
    EXPECT_EQ(messages.str(), "");
    // Every compressed byte has been taken in, and nothing behind them.
    EXPECT_EQ(state.cursor.remaining, 0u);
    // The cursor stops exactly after the compressed bytes, at 48 plus the stream size.
    EXPECT_EQ(state.cursor.dataPosition, 48u + stream.size());
}

TEST(SectionDecoding, ACursorClaimingDataBeyondTheImageReadsOnlyTheImage) {
    auto slot = zeroSlot();
    PackageState state;
    useSlot(state, *slot);
    std::ostringstream quiet;
    state.decoderMessages = &quiet;
    state.decoderProgress = &quiet;
    // The cursor sits 3 bytes before the end but claims 1000; the second case puts the position
    // near 2^32 to check that it does not wrap past the image.
    state.cursor.dataPosition = FirmwareImageSize - 3;
    state.cursor.remaining = 1000;
    state.cursor.decodedSize = 5000;
    decodeSection(state);  // zeros decode as literal 0s
    EXPECT_LE(state.cursor.dataPosition, FirmwareImageSize);
    state.cursor.dataPosition = 0xFFFFFFF0u;
    decodeSection(state);
    EXPECT_LE(state.cursor.dataPosition, FirmwareImageSize);
}

TEST(SectionDecoding, ADecodedSizeBeyondTheImageStopsAtItsEnd) {
    auto slot = zeroSlot();
    PackageState state;
    useSlot(state, *slot);
    std::ostringstream quiet;
    state.decoderMessages = &quiet;
    state.decoderProgress = &quiet;
    state.cursor.dataPosition = 48;
    state.cursor.remaining = 10;
    state.cursor.decodedSize = 0xFFFFFFFFu;  // all-zero stream: literal 0 forever
    state.DecodedImage.assign(FirmwareImageSize, 7);
    // Decoding stops at the end of DecodedImage and reports failure. The last byte changing from 7
    // to 0 shows the decode reached the end, with one progress character per 4096 bytes, 512 in
    // all.
    EXPECT_FALSE(decodeSection(state)) << "fewer bytes than decodedSize";
    EXPECT_EQ(state.DecodedImage.size(), FirmwareImageSize);
    EXPECT_EQ(state.DecodedImage.back(), 0);
    EXPECT_EQ(quiet.str().size(), FirmwareImageSize / 4096);
}

// The decoder's own verdict reaches the caller: a stream it gives up on, or one that ends before
// decodedSize bytes, is a failed decode whatever DecodedImage then holds.
TEST(SectionDecoding, AnswersFalseWhenTheStreamFailsOrFallsShort) {
    const auto data = packtools::firmwareLikeBytes(10000, 4);
    const auto stream = packtools::encodeLh4(data);
    struct Case {
        const char* name;
        std::uint32_t claimedSize;
        int damagedByte;  // offset into the stream, -1 for none
        std::uint8_t damage;
        bool expected;
    };
    const Case cases[] = {
        {"whole", 10000, -1, 0, true},
        // The first block's code-length table: the decoder reports a bad table and stops.
        {"damaged table", 10000, 2, 0xFF, false},
        // More than the 2 MiB of DecodedImage can hold: the decode ends short of it.
        {"claims more than fits", FirmwareImageSize + 1, -1, 0, false},
    };
    for (const Case& c : cases) {
        auto slot = zeroSlot();
        auto bytes = stream;
        // The damage is XORed into one byte of a copy, so every case starts from the same intact
        // stream.
        if (c.damagedByte >= 0) bytes[static_cast<std::size_t>(c.damagedByte)] ^= c.damage;
        testing::writeSectionHeader(*slot, 0, {1, 2, 3}, c.claimedSize, static_cast<std::uint32_t>(bytes.size()), "KV23");
        std::copy(bytes.begin(), bytes.end(), slot->FirmwareImage + 48);
        PackageState state;
        useSlot(state, *slot);
        std::ostringstream quiet;
        state.decoderMessages = &quiet;
        state.decoderProgress = &quiet;
        state.SectionKey = {1, 2, 3};
        ASSERT_TRUE(findSection(state, 1)) << c.name;
        EXPECT_EQ(decodeSection(state), c.expected) << c.name << ": " << quiet.str();
    }
}

}  // namespace
}  // namespace tindra
