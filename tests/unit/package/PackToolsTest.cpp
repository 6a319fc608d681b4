#include <gtest/gtest.h>

#include <sstream>

#include "BuildProfile.h"
#include "FirmwareGenerator.h"
#include "KeyText.h"
#include "PackageBuilder.h"
#include "PackageTestSupport.h"
#include "package/ImageChecksum.h"

namespace tindra {
namespace {

using namespace packtools;

TEST(BuildProfileText, ReadsWhatItWritesAndRefusesUnknownFields) {
    BuildProfile profile;
    profile.TargetModel = "LGM-740";
    profile.commitFlags = 5;
    profile.length = 0x60000;
    std::string error;
    const auto parsed = parseBuildProfile(formatBuildProfile(profile), error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(formatBuildProfile(*parsed), formatBuildProfile(profile));
    EXPECT_EQ(parsed->PackageSignature, "NRL VKM310 KV ");  // the trailing blank survives quoting
    EXPECT_FALSE(parseBuildProfile("colour blue\n", error));
    EXPECT_FALSE(parseBuildProfile("blockSize 0x8000x\n", error));
    EXPECT_FALSE(parseBuildProfile("pageByte5 256\n", error));
}

TEST(BuildProfileText, TheInvariantsAreEnforced) {
    struct Case {
        std::uint32_t startOffset, length, blockSize;
        bool usable;
    };
    for (const Case& c : {Case{0, 0x1A0000, 0x8000, true}, Case{0, 0x1A0000, 0, false}, Case{0, 0x1A0000, 65535, true},
                          Case{0, 0x1A0000, 65536, false}, Case{0xFFFF, 0x200000 - 0xFFFF, 1, true},
                          Case{0xFFFF, 0x200000 - 0xFFFE, 1, false}, Case{0x10000, 0, 1, false}}) {
        BuildProfile profile;
        profile.startOffset = c.startOffset;
        profile.length = c.length;
        profile.blockSize = c.blockSize;
        EXPECT_EQ(profileProblem(profile).empty(), c.usable) << c.startOffset << " " << c.length << " " << c.blockSize;
    }
}

TEST(KeyText, ThreeHexadecimalBytesSeparatedByCommas) {
    struct Case {
        const char* text;
        bool valid;
        std::array<std::uint8_t, 3> key;
    };
    const Case cases[] = {
        {"12,34,56", true, {0x12, 0x34, 0x56}}, {"0,ff,A0", true, {0x00, 0xFF, 0xA0}},
        {"12,34", false, {}},                   {"1,2,100", false, {}},
        {"x,1,2", false, {}},                   {"", false, {}},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, 3> key{};
        EXPECT_EQ(parseKeyText(c.text, key), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(key, c.key) << c.text;
        }
    }
}

TEST(PackageBuilder, RefusesWhatTheFormatCannotHold) {
    std::string error;
    SectionSource section{std::vector<std::uint8_t>(100, 1), {1, 2, 3}, "KV23"};
    std::vector<SectionSource> three(3, section);
    EXPECT_FALSE(buildPackage("NRL VKM310 KV ", three, error));
    EXPECT_FALSE(buildPackage("short", std::span(three).first(1), error));
    SectionSource longName = section;
    longName.name = "FW\\ABCDEFGHIJ\\KV23";
    EXPECT_FALSE(buildPackage("NRL VKM310 KV ", std::span(&longName, 1), error));
    SectionSource noise{std::vector<std::uint8_t>(FirmwareImageSize), {1, 2, 3}, "KV23"};
    std::uint32_t x = 1;
    for (auto& b : noise.image) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    EXPECT_FALSE(buildPackage("NRL VKM310 KV ", std::span(&noise, 1), error));
}

// Every family's set is usable, balanced and keyed, and the program reads it as intended.
TEST(FirmwareGenerator, FamilySetsAreWhatTheProgramExpects) {
    struct Case {
        const char* family;
        const char* model;
        std::uint8_t kind;
        int sections;
    };
    const Case cases[] = {{"A", "LHM-610", 1, 0},           {"B", "VKM-310", 1, 0},
                          {"B-package", "VKM-310", 3, 2},   {"B-package-1", "VKM-310", 3, 1},
                          {"C", "LGM-740", 1, 0},           {"C-upper", "LGM-740", 1, 0},
                          {"writebuffer", "PRV-550", 1, 0}, {"safe", "LKM-310", 1, 0}};
    for (const Case& c : cases) {
        std::string error;
        const auto set = generateFamilySet(c.family, error);
        ASSERT_TRUE(set) << c.family << ": " << error;
        EXPECT_EQ(profileProblem(set->profile), "") << c.family;
        const auto slot = makeSlot(*set);
        PackageState state;
        useSlot(state, *slot);
        std::ostringstream quiet;
        state.decoderProgress = &quiet;
        EXPECT_STREQ(slot->TargetModel, c.model);
        signatureTest(state);
        decodeImageHeader(state);
        EXPECT_EQ(state.ImageKind, c.kind) << c.family;
        EXPECT_TRUE(profileUsable(state));
        if (c.kind == 1) {
            const std::span<const std::uint8_t> image = uploadSource(state, false);
            EXPECT_EQ(imageWordSum(image), 0) << c.family;
            const std::uint32_t key = state.bootAreaOffset + KeyFieldBootOffset;
            for (int k = 0; k < 3; ++k) EXPECT_EQ(image[key + 2 * k] + image[key + 2 * k + 1], 255) << c.family;
            EXPECT_EQ(image[UpperVariantOffset], 3);
            EXPECT_EQ(image[MainVariantOffset], 3);
            continue;
        }
        int found = 0;
        for (const auto key : {std::array<std::uint8_t, 3>{0x12, 0x34, 0x56}, std::array<std::uint8_t, 3>{0x21, 0x43, 0x65}}) {
            state.SectionKey = key;
            if (!findSection(state, 1) && !findSection(state, 2)) continue;
            ++found;
            state.DecodedImage.assign(FirmwareImageSize, 0);
            decodeSection(state);
            EXPECT_TRUE(imageChecksumOk(state)) << c.family;
        }
        EXPECT_EQ(found, c.sections) << c.family;
    }
    std::string error;
    EXPECT_EQ(generateFamilySet("C-upper", error)->profile.length, 0x60000u);
    EXPECT_FALSE(generateFamilySet("Z", error));
}

TEST(FirmwareGenerator, TheSameFamilyGivesTheSameBytes) {
    std::string error;
    EXPECT_EQ(generateFamilySet("B-package", error)->image, generateFamilySet("B-package", error)->image);
    EXPECT_NE(generateFamilySet("A", error)->image, generateFamilySet("C", error)->image);
}

TEST(FirmwareEmbedder, WritesTheSetAtTheOnlyMarker) {
    std::string error;
    const auto set = generateFamilySet("A", error);
    ASSERT_TRUE(set);
    std::vector<std::uint8_t> program(100 + sizeof(FirmwareSlot) + 100, 0x90);
    std::memcpy(program.data() + 100, FirmwareMarker, 6);
    ASSERT_TRUE(embedFirmwareSet(program, *set, error)) << error;
    const auto* slot = reinterpret_cast<const FirmwareSlot*>(program.data() + 100);
    EXPECT_EQ(readProfileBytes(*slot).TargetModel, "LHM-610");
    EXPECT_TRUE(std::equal(set->image.begin(), set->image.end(), slot->FirmwareImage));
    EXPECT_EQ(program[99], 0x90);
    EXPECT_EQ(program[100 + sizeof(FirmwareSlot)], 0x90);
}

TEST(FirmwareEmbedder, RefusesAMissingOrRepeatedMarkerAndAnUnusableProfile) {
    std::string error;
    auto set = generateFamilySet("A", error);
    ASSERT_TRUE(set);
    std::vector<std::uint8_t> program(sizeof(FirmwareSlot) + 100, 0);
    EXPECT_FALSE(embedFirmwareSet(program, *set, error));  // no marker
    std::memcpy(program.data(), FirmwareMarker, 6);
    std::memcpy(program.data() + 50, FirmwareMarker, 6);
    EXPECT_FALSE(embedFirmwareSet(program, *set, error));  // two
    std::memset(program.data() + 50, 0, 6);
    set->profile.blockSize = 0;
    EXPECT_FALSE(embedFirmwareSet(program, *set, error));
    set->profile.blockSize = 0x8000;
    std::vector<std::uint8_t> shortProgram(program.begin(), program.begin() + 1000);
    EXPECT_FALSE(embedFirmwareSet(shortProgram, *set, error));  // ends inside the slot
    EXPECT_TRUE(embedFirmwareSet(program, *set, error)) << error;
}

}  // namespace
}  // namespace tindra
