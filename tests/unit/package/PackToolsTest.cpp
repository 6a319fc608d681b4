/*
 * Unit tests for the layers beneath the commands: the profile text and its rules, the key and
 * number parsers, the uploaded range of each model, building and reading packages, generated
 * family sets, embedding into a program, and the rules a whole firmware set must meet. Every input
 * is built in memory, and most tests are tables in which each row changes one thing and names the
 * outcome or a fragment of the error text. The family-set test loads each generated slot into a
 * PackageState and calls the program's own checks on it, in order: useSlot, signatureTest,
 * decodeImageHeader, then the upload or section functions.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "BuildProfile.h"
#include "FirmwareGenerator.h"
#include "KeyText.h"
#include "NumberText.h"
#include "PackageBuilder.h"
#include "PackageReader.h"
#include "PackageTestSupport.h"
#include "package/BigEndian.h"
#include "package/ImageChecksum.h"
#include "package/SectionFormat.h"

namespace tindra {
namespace {

using namespace packtools;

// Format, parse and format again has to give the same text; the quotes keep the signature's
// trailing blank.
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
    // Worked limits: blockSize 65535 passes and 65536 fails. 0xFFFF + (0x200000 − 0xFFFF) ends
    // exactly at 0x200000 and passes, while one more byte fails; a length of 0 fails.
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
    // Exactly three comma-separated hexadecimal bytes, 0 to FF in either case, with no prefix,
    // sign, blank, empty field or extra comma.
    const Case cases[] = {
        {"12,34,56", true, {0x12, 0x34, 0x56}}, {"0,ff,A0", true, {0x00, 0xFF, 0xA0}},
        {"12,34", false, {}},                   {"1,2,100", false, {}},
        {"x,1,2", false, {}},                   {"", false, {}},
        {"12,34,5G", false, {}},                {"12,34,56,78", false, {}},
        {"12,34,56,", false, {}},               {"12,,56", false, {}},
        {" 12,34,56", false, {}},               {"0x1,2,3", false, {}},
        {"-1,2,3", false, {}},                  {"1,2,3", true, {0x01, 0x02, 0x03}},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, 3> key{};
        EXPECT_EQ(parseKeyText(c.text, key), c.valid) << c.text;
        // The key is compared only for valid text; what a refused parse leaves in it is not
        // tested.
        if (c.valid) {
            EXPECT_EQ(key, c.key) << c.text;
        }
    }
}

TEST(NumberText, TheWholeTextIsOneNumberInRange) {
    struct Case {
        const char* text;
        std::uint64_t max;
        bool valid;
        std::uint64_t value;
    };
    // Decimal or 0x/0X hexadecimal; a leading zero stays decimal. `max` is inclusive, so "256"
    // fails against 0xFF and "4294967295" passes against 0xFFFFFFFF.
    const Case cases[] = {
        {"12", 0xFF, true, 12},
        {"0x1A0000", 0xFFFFFFFF, true, 0x1A0000},
        {"0XfF", 0xFF, true, 255},
        {"010", 0xFF, true, 10},  // decimal, not octal
        {"4294967295", 0xFFFFFFFF, true, 0xFFFFFFFF},
        {"18446744073709551615", ~std::uint64_t{0}, true, ~std::uint64_t{0}},
        {"12abc", 0xFFFFFFFF, false, 0},
        {"4294967296", 0xFFFFFFFF, false, 0},
        {"0x100000000", 0xFFFFFFFF, false, 0},
        {"18446744073709551616", ~std::uint64_t{0}, false, 0},
        {"256", 0xFF, false, 0},
        {"-5", 0xFFFFFFFF, false, 0},
        {"+5", 0xFFFFFFFF, false, 0},
        {" 5", 0xFFFFFFFF, false, 0},
        {"5 ", 0xFFFFFFFF, false, 0},
        {"", 0xFFFFFFFF, false, 0},
        {"0x", 0xFFFFFFFF, false, 0},
        {"0x1G", 0xFFFFFFFF, false, 0},
        {"1e3", 0xFFFFFFFF, false, 0},
    };
    for (const Case& c : cases) {
        // 7 is a sentinel: a refused text has to leave the output as it was.
        std::uint64_t value = 7;
        EXPECT_EQ(parseNumberText(c.text, c.max, value), c.valid) << c.text;
        EXPECT_EQ(value, c.valid ? c.value : 7) << c.text;
    }
}

TEST(BuildProfileText, EveryFieldMustBeGivenOnce) {
    // A default profile formats to a complete text, one "name value" line per field.
    const std::string full = formatBuildProfile(BuildProfile{});
    std::string error;
    ASSERT_TRUE(parseBuildProfile(full, error)) << error;
    EXPECT_FALSE(parseBuildProfile("", error));
    EXPECT_EQ(error.rfind("fields missing: TargetModel, PackageSignature, revision", 0), 0u) << error;
    // Each field left out in turn is named.
    std::istringstream lines(full);
    for (std::string line; std::getline(lines, line);) {
        // The field name is the text before the first blank; the erase removes the line together
        // with its newline, so each pass is missing only that field.
        const std::string name = line.substr(0, line.find(' '));
        std::string without = full;
        without.erase(without.find(line), line.size() + 1);
        EXPECT_FALSE(parseBuildProfile(without, error)) << name;
        EXPECT_NE(error.find(name), std::string::npos) << error;
    }
    EXPECT_FALSE(parseBuildProfile(full + "length 0x1A0000\n", error));
    EXPECT_NE(error.find("given twice"), std::string::npos) << error;
    EXPECT_FALSE(parseBuildProfile(full + "bogus 1\n", error));
    // Each bad line replaces its field's line, and the error must name that field: junk, too wide,
    // negative, a missing value, an unclosed quote.
    for (const char* bad : {"length 12abc", "length 4294967296", "length -1", "pageLetter 0x100", "length",
                            "PackageSignature \"NRL VKM310 KV "}) {
        std::string text = full;
        const std::string name = std::string(bad).substr(0, std::string(bad).find(' '));
        const auto at = text.find(name + " ");
        text.replace(at, text.find('\n', at) - at, bad);
        EXPECT_FALSE(parseBuildProfile(text, error)) << bad;
        EXPECT_NE(error.find(name), std::string::npos) << bad << ": " << error;
    }
}

TEST(BuildProfileText, TheRulesBeyondTheSizes) {
    struct Case {
        const char* what;
        // Captureless lambdas convert to this plain function pointer.
        void (*change)(BuildProfile&);
        const char* problem;  // a part of the message; empty: usable
    };
    // The boot-area rows put the limit at 1024 bytes below 0x200000: −1024 passes and −1023 fails.
    // 0xFFFFFF00 plus 1024 would pass 2^32.
    const Case cases[] = {
        {"as generated", [](BuildProfile&) {}, ""},
        {"model in no family", [](BuildProfile& p) { p.TargetModel = "LKM-310"; }, "no model family"},
        {"model in another case", [](BuildProfile& p) { p.TargetModel = "vkm-310"; }, "no model family"},
        {"every family", [](BuildProfile& p) { p.TargetModel = "PRV-550"; }, ""},
        {"short model", [](BuildProfile& p) { p.TargetModel = "VKM310"; }, "7 characters"},
        {"signature too short", [](BuildProfile& p) { p.PackageSignature = "NRL VKM310 KV"; }, "14 printable"},
        {"signature not text", [](BuildProfile& p) { p.PackageSignature[3] = '\t'; }, "14 printable"},
        {"revision of three", [](BuildProfile& p) { p.revision = "KV2"; }, "revision"},
        {"revision without digits", [](BuildProfile& p) { p.revision = "KVAB"; }, "revision"},
        {"time-out 0", [](BuildProfile& p) { p.timeoutSeconds = 0; }, "timeoutSeconds"},
        {"time-out too wide", [](BuildProfile& p) { p.timeoutSeconds = 0x10000; }, "timeoutSeconds"},
        {"less than a block", [](BuildProfile& p) { p.length = 0x7FFF; }, "shorter than one block"},
        {"boot area at the end", [](BuildProfile& p) { p.bootAreaOffset = 0x200000 - 1024; }, ""},
        {"boot area beyond", [](BuildProfile& p) { p.bootAreaOffset = 0x200000 - 1023; }, "bootAreaOffset"},
        {"boot area wraps", [](BuildProfile& p) { p.bootAreaOffset = 0xFFFFFF00; }, "bootAreaOffset"},
    };
    for (const Case& c : cases) {
        BuildProfile profile;
        c.change(profile);
        const std::string problem = profileProblem(profile);
        if (std::string(c.problem).empty()) {
            EXPECT_EQ(problem, "") << c.what;
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
        }
    }
}

TEST(BuildProfileText, TheUploadedRangeFollowsTheFamily) {
    struct Case {
        const char* model;
        std::uint32_t startOffset, length, blockSize;
        std::uint8_t commitFlags;
        std::uint32_t end;
    };
    // Worked row: VKM-310 with length 0x1A4000 and blockSize 0x8000 holds 52.5 blocks; 52 whole
    // blocks are 0x1A0000, and 0x100 + 0x1A0000 = 0x1A0100. LKM-310 gets 0.
    const Case cases[] = {
        {"LHM-610", 0, 0x1A0000, 0x8000, 0, 0x1A0000},
        {"VKM-310", 0x100, 0x1A4000, 0x8000, 0, 0x1A0100},  // the partial block is not sent
        {"PRV-550", 0, 0x10000, 0x8000, 0, 0x10000},
        {"PRV-550", 0x1000, 0x4000, 0x8000, 2, 0x8000},   // the first block alone comes from offset 0
        {"LGM-740", 0, 0x1A0000, 0x8000, 0, 0x180000},    // main region only
        {"LGM-740", 0, 0x1A0000, 0x8000, 1, 0x200000},    // and the upper region
        {"LGM-740", 0, 0x60000, 0x8000, 0, 0x200000},     // upper region only
        {"LKM-310", 0, 0x1A0000, 0x8000, 0, 0},
    };
    for (const Case& c : cases) {
        BuildProfile profile;
        profile.TargetModel = c.model;
        profile.startOffset = c.startOffset;
        profile.length = c.length;
        profile.blockSize = c.blockSize;
        profile.commitFlags = c.commitFlags;
        EXPECT_EQ(uploadedRangeEnd(profile), c.end) << c.model << " " << c.length << " flags " << int{c.commitFlags};
    }
}

TEST(PackageBuilder, RefusesWhatTheFormatCannotHold) {
    std::string error;
    SectionSource section{std::vector<std::uint8_t>(100, 1), {1, 2, 3}, "KV23"};
    // Three sections, a five-character signature and a 19-character name must each be refused.
    std::vector<SectionSource> three(3, section);
    EXPECT_FALSE(buildPackage("NRL VKM310 KV ", three, error));
    EXPECT_FALSE(buildPackage("short", std::span(three).first(1), error));
    SectionSource longName = section;
    longName.name = "FW\\ABCDEFGHIJ\\KV23";
    EXPECT_FALSE(buildPackage("NRL VKM310 KV ", std::span(&longName, 1), error));
    SectionSource noise{std::vector<std::uint8_t>(FirmwareImageSize), {1, 2, 3}, "KV23"};
    std::uint32_t x = 1;
    // A full-size image of pseudo-random bytes from a linear congruential step; the test checks
    // only that the builder refuses it.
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
        // A model with no upload procedure is for the program's own tests; no build may embed it.
        EXPECT_EQ(profileProblem(set->profile).empty(), std::string(c.family) != "safe") << c.family;
        const auto slot = makeSlot(*set);
        PackageState state;
        // ImageKind is read only after signatureTest and decodeImageHeader have run on the state
        // loaded here.
        useSlot(state, *slot);
        std::ostringstream quiet;
        // Sends the decoder's progress into a string stream so the test prints nothing.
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
            // Each key byte is followed by its complement, so each pair sums to 255: 0x12 + 0xED =
            // 0xFF.
            for (int k = 0; k < 3; ++k) EXPECT_EQ(image[key + 2 * k] + image[key + 2 * k + 1], 255) << c.family;
            EXPECT_EQ(image[UpperVariantOffset], 3);
            EXPECT_EQ(image[MainVariantOffset], 3);
            continue;
        }
        int found = 0;
        // Kind 3 images are packages; each key that finds section 1 or 2 counts once, so B-package
        // must match both keys and B-package-1 only one.
        for (const auto key : {std::array<std::uint8_t, 3>{0x12, 0x34, 0x56}, std::array<std::uint8_t, 3>{0x21, 0x43, 0x65}}) {
            state.SectionKey = key;
            if (!findSection(state, 1) && !findSection(state, 2)) continue;
            ++found;
            // decodeSection writes into DecodedImage, so it is sized to a zeroed full image first.
            state.DecodedImage.assign(FirmwareImageSize, 0);
            decodeSection(state);
            EXPECT_TRUE(imageChecksumOk(state)) << c.family;
        }
        EXPECT_EQ(found, c.sections) << c.family;
    }
    std::string error;
    // The same length, 0x60000, as the upper-region-only LGM-740 row of the uploaded-range table.
    EXPECT_EQ(generateFamilySet("C-upper", error)->profile.length, 0x60000u);
    EXPECT_FALSE(generateFamilySet("Z", error));
}

TEST(FirmwareGenerator, TheSameFamilyGivesTheSameBytes) {
    std::string error;
    // Generation is repeatable for one family and differs between families A and C.
    EXPECT_EQ(generateFamilySet("B-package", error)->image, generateFamilySet("B-package", error)->image);
    EXPECT_NE(generateFamilySet("A", error)->image, generateFamilySet("C", error)->image);
}

TEST(FirmwareEmbedder, WritesTheSetAtTheOnlyMarker) {
    std::string error;
    const auto set = generateFamilySet("A", error);
    ASSERT_TRUE(set);
    // The marker sits at offset 100 with filler on both sides, so any write outside the slot would
    // change bytes 99 or 100 + sizeof(FirmwareSlot).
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
    // A zeroed program large enough for one slot at offset 0.
    std::vector<std::uint8_t> program(sizeof(FirmwareSlot) + 100, 0);
    EXPECT_FALSE(embedFirmwareSet(program, *set, error));  // no marker
    std::memcpy(program.data(), FirmwareMarker, 6);
    std::memcpy(program.data() + 50, FirmwareMarker, 6);
    EXPECT_FALSE(embedFirmwareSet(program, *set, error));  // two
    // Clearing the second marker leaves one at offset 0, so the next refusal can only come from
    // blockSize 0.
    std::memset(program.data() + 50, 0, 6);
    set->profile.blockSize = 0;
    EXPECT_FALSE(embedFirmwareSet(program, *set, error));
    set->profile.blockSize = 0x8000;
    // 1000 bytes with the marker at 0, too short to hold the whole slot.
    std::vector<std::uint8_t> shortProgram(program.begin(), program.begin() + 1000);
    EXPECT_FALSE(embedFirmwareSet(shortProgram, *set, error));  // ends inside the slot
    EXPECT_TRUE(embedFirmwareSet(program, *set, error)) << error;
}

}  // namespace
}  // namespace tindra

namespace tindra {
namespace {

using namespace packtools;

// A small package: images of a few KiB keep the tests quick.
std::vector<std::uint8_t> smallPackage(int sections) {
    // Section i uses seed i + 1 and key 0x12 + i, 0x34, 0x56; the second name is the short form
    // "A\KV24".
    std::vector<SectionSource> sources;
    for (int i = 0; i < sections; ++i) {
        sources.push_back({firmwareLikeBytes(20000, static_cast<std::uint32_t>(i + 1)),
                           {static_cast<std::uint8_t>(0x12 + i), 0x34, 0x56},
                           i == 0 ? "FW\\VKM310\\KV23" : "A\\KV24"});
    }
    std::string error;
    return *buildPackage("NRL VKM310 KV ", sources, error);
}

std::uint32_t firstCompressedSize(const std::vector<std::uint8_t>& package) {
    // The first section's compressed size, read big-endian from the first header.
    return readBigEndian32(package.data() + SectionCompressedSizeOffset);
}

TEST(PackageReader, ReadsOneOrTwoSectionsAndNothingMadeUp) {
    std::string error;
    const auto one = readPackageSections(smallPackage(1), error);
    ASSERT_TRUE(one) << error;
    ASSERT_EQ(one->size(), 1u);  // the zeros behind the first section are no second section
    EXPECT_EQ((*one)[0].decodedSize, 20000u);
    EXPECT_EQ((*one)[0].version, "23");
    const auto package = smallPackage(2);
    const auto two = readPackageSections(package, error);
    ASSERT_TRUE(two) << error;
    ASSERT_EQ(two->size(), 2u);
    // Headers are 48 bytes here, so the second section starts right after the first header and its
    // compressed data.
    EXPECT_EQ((*two)[1].start, 48 + firstCompressedSize(package));
    EXPECT_EQ((*two)[1].name, "A\\KV24");
    EXPECT_EQ((*two)[1].version, "24");
    // Trimmed right behind the last section, a package still reads.
    const std::vector<std::uint8_t> trimmed(package.begin(), package.begin() + (*two)[1].start + 48 + (*two)[1].compressedSize);
    EXPECT_TRUE(readPackageSections(trimmed, error)) << error;
    const auto decoded = decodePackageSection(package, (*two)[1], error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(*decoded, firmwareLikeBytes(20000, 2));
}

TEST(PackageReader, RefusesWhatIsNoPackage) {
    const auto good = smallPackage(2);
    // Start of the second header, used for the cuts and for the field changes in section 2.
    const std::uint32_t second = 48 + firstCompressedSize(good);
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> change;
        const char* problem;
    };
    auto put32 = [](std::vector<std::uint8_t>& p, std::size_t at, std::uint32_t v) { writeBigEndian32(p.data() + at, v); };
    // Raw offsets into the first header as this table uses them: a complement byte at 15, decoded
    // size at 20, compressed size at 26, name from 32. "noise" writes 14 'N' bytes first, so the
    // refusal has to come from section 1.
    const Case cases[] = {
        {"a plain image", [](auto& p) { std::string e; p = generateFamilySet("A", e)->image; }, "signature"},
        {"noise", [](auto& p) { p = firmwareLikeBytes(5000, 9); std::fill_n(p.begin(), 14, 'N'); }, "section 1"},
        {"too short", [](auto& p) { p.resize(47); }, "too short"},
        {"over 2 MiB", [](auto& p) { p.resize(FirmwareImageSize + 1); }, "larger"},
        {"cut inside the first section", [&](auto& p) { p.resize(second - 1); }, "section 1"},
        {"cut inside the second header", [&](auto& p) { p.resize(second + 20); }, "section 2"},
        {"cut inside the second section", [&](auto& p) { p.resize(second + 100); }, "section 2"},
        {"a complement broken", [](auto& p) { p[15] ^= 1; }, "complement"},
        {"decoded size 0", [&](auto& p) { put32(p, 20, 0); }, "decoded size"},
        {"decoded size over 2 MiB", [&](auto& p) { put32(p, 20, 0x200001); }, "decoded size"},
        {"compressed size 4 GiB", [&](auto& p) { put32(p, 26, 0xFFFFFFFF); }, "compressed size"},
        {"compressed size 0", [&](auto& p) { put32(p, 26, 0); }, "compressed size"},
        {"second compressed size beyond", [&](auto& p) { put32(p, second + 26, 0x1FFFFF); }, "section 2"},
        {"a name without revision", [](auto& p) { std::fill_n(p.begin() + 32 + 10, 6, 0xFF); }, "name"},
        {"a name that is not text", [](auto& p) { p[33] = 0xF5; }, "name"},
        {"bytes after the last section", [](auto& p) { p.back() = 1; }, "after the last section"},
    };
    for (const Case& c : cases) {
        auto package = good;
        c.change(package);
        std::string error;
        EXPECT_FALSE(readPackageSections(package, error)) << c.what;
        EXPECT_NE(error.find(c.problem), std::string::npos) << c.what << ": " << error;
    }
}

TEST(PackageReader, ASectionThatDoesNotDecodeIsNamed) {
    auto package = smallPackage(1);
    package[50] ^= 0xFF;  // the first block header
    std::string error;
    const auto sections = readPackageSections(package, error);
    ASSERT_TRUE(sections) << error;
    // Reading succeeds, so the failure is reported only by decodePackageSection.
    EXPECT_FALSE(decodePackageSection(package, sections->front(), error));
    EXPECT_NE(error.find("does not decode"), std::string::npos) << error;
}

TEST(FirmwareSetRules, TheImageMustCoverWhatTheProfileUploads) {
    std::string error;
    const auto plain = *generateFamilySet("A", error);
    const auto package = *generateFamilySet("B-package", error);
    struct Case {
        const char* what;
        FirmwareSet set;
        std::size_t given;
        const char* problem;
    };
    FirmwareSet packageForA = package;
    // The package family's image with a model from the plain family, so the model check must
    // refuse it.
    packageForA.profile.TargetModel = "LHM-610";
    packageForA.profile.PackageSignature = package.profile.PackageSignature;
    FirmwareSet longerUpload = package;
    // Asks to upload 0x1A8000 bytes, more than section 1 decodes to.
    longerUpload.profile.length = 0x1A8000;
    FirmwareSet brokenSection = package;
    brokenSection.image[50] ^= 0xFF;
    FirmwareSet unbalanced = package;
    {
        // A section whose image does not pass the checksum test.
        SectionSource source{syntheticImage({}), {0x12, 0x34, 0x56}, "FW\\VKM310\\KV23"};
        // One flipped byte is enough to fail the checksum test; the image is then cut to the
        // 0x1A0000 uploaded range.
        source.image[0] ^= 1;
        source.image.resize(0x1A0000);
        unbalanced.image = *buildPackage(package.profile.PackageSignature, std::span(&source, 1), error);
    }
    FirmwareSet zeros = package;
    {
        SectionSource source{std::vector<std::uint8_t>(0x1A0000, 0), {0x12, 0x34, 0x56}, "FW\\VKM310\\KV23"};
        zeros.image = *buildPackage(package.profile.PackageSignature, std::span(&source, 1), error);
    }
    // `given` is the image size passed to firmwareSetProblem. For plain family A, 0x1A0000 =
    // 1703936 bytes is just enough, and one byte fewer is refused.
    const Case cases[] = {
        {"a full plain image", plain, FirmwareImageSize, ""},
        {"exactly the uploaded range", plain, 0x1A0000, ""},
        {"100 bytes", plain, 100, "fewer than the 1703936"},
        {"one byte short", plain, 0x1A0000 - 1, "fewer than"},
        {"a good package", package, FirmwareImageSize, ""},
        {"a package for a plain family", packageForA, FirmwareImageSize, "not in the package family"},
        {"sections shorter than the upload", longerUpload, FirmwareImageSize, "section 1 decodes to"},
        {"a section that does not decode", brokenSection, FirmwareImageSize, "section 1 does not decode"},
        {"a section failing the checksum", unbalanced, FirmwareImageSize, "checksum"},
        {"a section of zeros", zeros, FirmwareImageSize, "zeros"},
    };
    for (const Case& c : cases) {
        const std::string problem = firmwareSetProblem(c.set, c.given);
        if (std::string(c.problem).empty()) {
            EXPECT_EQ(problem, "") << c.what;
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
        }
    }
}

}  // namespace
}  // namespace tindra
