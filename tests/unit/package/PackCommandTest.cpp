// tindra-pack's subcommands run in-process on bad input, one table per subcommand: each case must
// end with the exit status, a message on the error stream that names the file or argument and the
// problem, and the folder exactly as it was (no output file, no temporary, no changed input).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "FileIo.h"
#include "FirmwareGenerator.h"
#include "PackCommands.h"
#include "PackageBuilder.h"
#include "package/BigEndian.h"
#include "package/FirmwareSlot.h"
#include "package/SectionFormat.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace tindra {
namespace {

using namespace packtools;
namespace fs = std::filesystem;

// Status and both streams of one in-process run; a refusal must leave `out` empty and explain
// itself in `err`.
struct CommandRun {
    int status = -1;
    std::string out, err;
};

// `status` is compared exactly, while `message` is only searched for with find, so any fragment of
// the error text will do.
struct BadCase {
    const char* what;
    std::vector<std::string> args;  // "@name" stands for the file `name` in the test's folder
    int status;
    std::string message;            // a part of the error text
};

// ASSERT_TRUE inside this helper returns only from the helper, so a failed write is recorded but
// setup goes on.
void put(const fs::path& path, std::span<const std::uint8_t> bytes) { ASSERT_TRUE(writeFile(path.string(), bytes)); }
// An empty string gives a zero-length file; the "empty" input relies on that.
void put(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Two seeds give two different 20000-byte images; the good-input test relies on seed 1 giving the
// same bytes again when it compares decoded output.
std::vector<std::uint8_t> smallImage(std::uint32_t seed) { return firmwareLikeBytes(20000, seed); }

// The folder every case runs in, made once: inputs of every kind the commands meet.
class PackCommand : public ::testing::Test {
protected:
    // Builds the shared folder once for every test of the suite, so each file below must stay
    // unchanged by the refusal cases.
    static void SetUpTestSuite() {
        // The gtest random seed goes into the name, and remove_all first clears anything already
        // at that path.
        dir_ = fs::temp_directory_path() / ("tindra-pack-cmd-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "folder");
        put(dir_ / "empty", std::string());
        put(dir_ / "image.bin", smallImage(1));
        put(dir_ / "noise", smallImage(2));
        // One byte past InputSizeLimit, so only the size check can refuse it.
        put(dir_ / "oversized", std::vector<std::uint8_t>(InputSizeLimit + 1, 0x55));
        put(dir_ / "stream.lh4", encodeLh4(smallImage(1)));
        // A second encoding of the same image, so the corrupted copies leave stream.lh4 intact.
        auto stream = encodeLh4(smallImage(1));
        stream[2] ^= 0xFF;  // the first block's tables
        put(dir_ / "broken.lh4", stream);
        // A block of 10 symbols whose code-length code has one code of 1 bit: half the space.
        stream[2] = 0x09;
        stream[3] = 0x00;
        put(dir_ / "incomplete.lh4", stream);
        std::string error;
        std::vector<SectionSource> sections{{smallImage(1), {0x12, 0x34, 0x56}, "FW\\VKM310\\KV23"},
                                            {smallImage(2), {0x21, 0x43, 0x65}, "FW\\VKM310\\KV24"}};
        // The two-section build is dereferenced unchecked; every package file below is a copy of
        // it with one change.
        const auto package = *buildPackage("NRL VKM310 KV ", sections, error);
        put(dir_ / "package.pkg", package);
        // The second section starts after the first header and the first compressed size read from
        // it; truncated.pkg keeps only 100 bytes past that start, so section 2 is cut off.
        const std::uint32_t second = SectionHeaderSize + readBigEndian32(package.data() + SectionCompressedSizeOffset);
        put(dir_ / "truncated.pkg", std::span(package).first(second + 100));
        auto claims = package;
        // Only the first header's compressed size changes, matching the message "section 1 at 0:
        // compressed size 0xFFFFFFFF".
        writeBigEndian32(claims.data() + SectionCompressedSizeOffset, 0xFFFFFFFF);
        put(dir_ / "claims4g.pkg", claims);
        auto huge = package;
        // The second section's decoded size is raised, while every size in the first header stays
        // as built.
        writeBigEndian32(huge.data() + second + SectionDecodedSizeOffset, 0xFFFFFFF0);
        put(dir_ / "decodes4g.pkg", huge);
        auto broken = package;
        // The flipped byte lies inside the second section's compressed data, past its header, so
        // reading succeeds, section 1 decodes, and only section 2 fails.
        broken[second + SectionHeaderSize + 2] ^= 0xFF;
        put(dir_ / "section2broken.pkg", broken);
        // A family-A image, which info and unpack must refuse as not a package.
        put(dir_ / "plain.bin", generateFamilySet("A", error)->image);

        // A program with room for the slot behind its marker.
        std::vector<std::uint8_t> program(64 + sizeof(FirmwareSlot) + 64, 0x90);
        // The marker goes in without its terminating null at offset 64, leaving room for a whole
        // FirmwareSlot plus 64 filler bytes after it.
        std::memcpy(program.data() + 64, FirmwareMarker, sizeof FirmwareMarker - 1);
        put(dir_ / "program", program);
        // A program of filler with no marker anywhere.
        put(dir_ / "nomarker", std::vector<std::uint8_t>(1000, 0x90));

        const auto a = *generateFamilySet("A", error);
        // set-good is a complete family-A set; the broken sets below reuse its formatted profile
        // with one line changed.
        ASSERT_TRUE(saveFirmwareSet((dir_ / "set-good").string(), a, error)) << error;
        const std::string profile = formatBuildProfile(a.profile);
        // An empty span writes no image.bin, which is how set-no-image is made.
        auto makeSet = [&](const char* name, const std::string& profileText, std::span<const std::uint8_t> image) {
            fs::create_directory(dir_ / name);
            put(dir_ / name / "profile.txt", profileText);
            if (!image.empty()) put(dir_ / name / "image.bin", image);
        };
        // Replaces the text from the first "field " up to, but not including, that line's newline,
        // so the line count stays the same.
        auto replaced = [&](const std::string& field, const std::string& line) {
            std::string text = profile;
            const auto at = text.find(field + " ");
            return text.replace(at, text.find('\n', at) - at, line);
        };
        makeSet("set-empty-profile", "", a.image);
        makeSet("set-partial-profile", "TargetModel VKM-310\nlength 0x1A0000\n", a.image);
        makeSet("set-unlisted", replaced("TargetModel", "TargetModel LKM-310"), a.image);
        // Only 100 bytes, far below the 0x1A0000 bytes the profile uploads.
        makeSet("set-short-image", profile, std::span(a.image).first(100));
        makeSet("set-timeout-0", replaced("timeoutSeconds", "timeoutSeconds 0"), a.image);
        makeSet("set-junk-number", replaced("blockSize", "blockSize 32768abc"), a.image);
        makeSet("set-wide-number", replaced("length", "length 4294967296"), a.image);
        makeSet("set-bad-revision", replaced("revision", "revision K23"), a.image);
        makeSet("set-no-image", profile, {});
        // A package built with family A's own signature, so embed gets past the signature and
        // refuses because the model is not in the package family.
        makeSet("set-package-for-a", profile, *buildPackage(a.profile.PackageSignature, sections, error));
        const auto packaged = *generateFamilySet("B-package", error);
        auto undecodable = packaged.image;
        undecodable[SectionHeaderSize + 2] = 0x09;  // as in incomplete.lh4
        undecodable[SectionHeaderSize + 3] = 0x00;
        // The B-package profile is kept, so embed accepts the set up to decoding section 1.
        makeSet("set-undecodable", formatBuildProfile(packaged.profile), undecodable);
        fs::create_directory(dir_ / "set-image-folder");
        put(dir_ / "set-image-folder" / "profile.txt", profile);
        // image.bin exists but is a folder, so the check must tell folders from files.
        fs::create_directory(dir_ / "set-image-folder" / "image.bin");
#ifndef _WIN32
        // A FIFO opened for reading waits for a writer, so the command has to refuse it by its
        // type before it opens it.
        ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
        fs::create_directory(dir_ / "set-fifo-profile");
        ASSERT_EQ(::mkfifo((dir_ / "set-fifo-profile" / "profile.txt").c_str(), 0600), 0);
#endif
    }
    // Removes the whole folder, including anything a test left behind.
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static std::string path(const std::string& name) { return (dir_ / name).string(); }

    // Only arguments longer than "@" are resolved, so a bare "@" passes through. Both streams go
    // to string streams, so nothing reaches the console.
    static CommandRun run(const std::vector<std::string>& args) {
        std::vector<std::string> resolved;
        for (const std::string& a : args) resolved.push_back(a.size() > 1 && a[0] == '@' ? path(a.substr(1)) : a);
        std::ostringstream out, err;
        CommandRun r;
        r.status = runPackCommand(resolved, out, err);
        r.out = out.str();
        r.err = err.str();
        return r;
    }

    // Every path under the folder with its size and time of last change: a file written anew,
    // even with the same bytes, changes its time.
    static std::map<std::string, std::string> snapshot() {
        // A FIFO or device counts as "other", so it only has to keep its kind; regular files also
        // carry size and write time.
        std::map<std::string, std::string> entries;
        // The walk is recursive, so a file left deep inside a new output folder still shows up as
        // a change.
        for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
            std::string value = "other";
            if (entry.is_regular_file()) {
                value = std::to_string(entry.file_size()) + ":" +
                        std::to_string(entry.last_write_time().time_since_epoch().count());
            } else if (entry.is_directory()) {
                value = "folder";
            }
            // Keys are generic relative paths, so the map reads the same on every platform.
            entries[fs::relative(entry.path(), dir_).generic_string()] = value;
        }
        return entries;
    }

    // Cases run one after another in the same folder; each is checked against a snapshot taken
    // just before it runs.
    static void expectRefused(const std::vector<BadCase>& cases) {
        for (const BadCase& c : cases) {
            const auto before = snapshot();
            const CommandRun r = run(c.args);
            EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
            // Every refusal has to name the program in its error text.
            EXPECT_NE(r.err.find("tindra-pack "), std::string::npos) << c.what << ": " << r.err;
            EXPECT_EQ(r.out, "") << c.what;
            EXPECT_EQ(snapshot(), before) << c.what << ": the folder changed";
        }
    }

    // One folder shared by all tests of the suite, set by SetUpTestSuite before any of them runs.
    static fs::path dir_;
};

fs::path PackCommand::dir_;

// The kinds of file no command can use, for a command whose input is `args` with "@INPUT".
std::vector<BadCase> badInputFiles(const std::vector<std::string>& args, const std::string& limitMessage) {
    // Each case replaces every "@INPUT" with one kind of bad file and expects ExitRefused. An
    // empty limitMessage leaves out the oversized case, as for embed's program input.
    std::vector<BadCase> cases;
    auto with = [&](const char* what, const std::string& input, const std::string& message) {
        std::vector<std::string> a = args;
        for (auto& s : a) {
            if (s == "@INPUT") s = "@" + input;
        }
        cases.push_back({what, a, ExitRefused, message});
    };
    with("missing", "nothing-here", "nothing-here: no such file");
    with("a folder", "folder", "folder: is a folder");
    with("empty", "empty", "empty: is empty");
    if (!limitMessage.empty()) with("over the size limit", "oversized", "oversized: is larger than " + limitMessage);
#ifndef _WIN32
    with("a FIFO", "fifo", "fifo: is not a regular file");
    // /dev/zero lies outside the test folder, so it is put in as a literal path after the case is
    // pushed; `with` would prefix "@".
    cases.push_back({"a device", {}, ExitRefused, "/dev/zero: is not a regular file"});
    cases.back().args = args;
    for (auto& s : cases.back().args) {
        if (s == "@INPUT") s = "/dev/zero";
    }
#endif
    return cases;
}

TEST_F(PackCommand, InfoRefusesWhatIsNoPackage) {
    // "2097152" is the limit that info's error message has to name.
    auto cases = badInputFiles({"info", "@INPUT"}, "2097152");
    const std::vector<BadCase> more{
        {"a plain image", {"info", "@plain.bin"}, ExitRefused, "plain.bin: not a package"},
        {"noise", {"info", "@noise"}, ExitRefused, "noise: "},
        {"cut off", {"info", "@truncated.pkg"}, ExitRefused, "truncated.pkg: section 2"},
        {"a claim of 4 GiB", {"info", "@claims4g.pkg"}, ExitRefused, "claims4g.pkg: section 1 at 0: compressed size 0xFFFFFFFF"},
        {"a decoded size of 4 GiB", {"info", "@decodes4g.pkg"}, ExitRefused, "decoded size 0xFFFFFFF0"},
        {"no file", {"info"}, ExitUsage, "usage: tindra-pack info PACKAGE"},
        {"two files", {"info", "@package.pkg", "@package.pkg"}, ExitUsage, "usage:"},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    expectRefused(cases);
}

TEST_F(PackCommand, UnpackRefusesAndLeavesNoOutput) {
    // "@out" never exists beforehand, and the snapshot check proves no out file or folder remains
    // after a refusal.
    auto cases = badInputFiles({"unpack", "@INPUT", "@out"}, "2097152");
    const std::vector<BadCase> more{
        {"a plain image", {"unpack", "@plain.bin", "@out"}, ExitRefused, "not a package"},
        {"cut off", {"unpack", "@truncated.pkg", "@out"}, ExitRefused, "section 2"},
        {"a claim of 4 GiB", {"unpack", "@claims4g.pkg", "@out"}, ExitRefused, "compressed size"},
        // The first section decodes; the failure of the second leaves neither file.
        {"the second section broken", {"unpack", "@section2broken.pkg", "@out"}, ExitRefused,
         "section2broken.pkg: section 2 does not decode"},
        {"the same into an existing folder", {"unpack", "@section2broken.pkg", "@folder"}, ExitRefused,
         "section 2 does not decode"},
        {"no parent folder", {"unpack", "@package.pkg", "@missing/out"}, ExitRefused, "does not exist"},
        {"the output is a file", {"unpack", "@package.pkg", "@image.bin"}, ExitRefused, "image.bin: is not a folder"},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    expectRefused(cases);
}

TEST_F(PackCommand, DecodeRefusesJunkSizesAndBrokenStreams) {
    // decode-lh4 names a limit of its own, 2162688, instead of 2097152; 20000 is the decoded size
    // of stream.lh4.
    auto cases = badInputFiles({"decode-lh4", "@INPUT", "20000", "@out"}, "2162688");
    const std::vector<BadCase> more{
        {"a negative size", {"decode-lh4", "@stream.lh4", "-5", "@out"}, ExitUsage, "SIZE -5: not a whole number"},
        {"a junk size", {"decode-lh4", "@stream.lh4", "12abc", "@out"}, ExitUsage, "SIZE 12abc"},
        {"a size over 2 MiB", {"decode-lh4", "@stream.lh4", "2097153", "@out"}, ExitUsage, "SIZE 2097153"},
        {"a size over 32 bits", {"decode-lh4", "@stream.lh4", "4294967296", "@out"}, ExitUsage, "SIZE 4294967296"},
        {"a size of 0", {"decode-lh4", "@stream.lh4", "0", "@out"}, ExitUsage, "SIZE 0"},
        {"a broken stream", {"decode-lh4", "@broken.lh4", "20000", "@out"}, ExitRefused, "broken.lh4: does not decode"},
        {"an output in no folder", {"decode-lh4", "@stream.lh4", "20000", "@missing/out"}, ExitRefused, "does not exist"},
        {"an output that is a folder", {"decode-lh4", "@stream.lh4", "20000", "@folder"}, ExitRefused, "folder: is a folder"},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    expectRefused(cases);
}

TEST_F(PackCommand, EncodeRefusesJunkBlockSizes) {
    // Called without --block-symbols, so each bad input file is refused before any option matters.
    auto cases = badInputFiles({"encode-lh4", "@INPUT", "@out"}, "2097152");
    const std::vector<BadCase> more{
        {"junk", {"encode-lh4", "--block-symbols", "12abc", "@image.bin", "@out"}, ExitUsage, "--block-symbols 12abc"},
        {"0", {"encode-lh4", "--block-symbols", "0", "@image.bin", "@out"}, ExitUsage, "--block-symbols 0"},
        {"over 65536", {"encode-lh4", "--block-symbols", "65537", "@image.bin", "@out"}, ExitUsage, "65537"},
        {"no value", {"encode-lh4", "--block-symbols"}, ExitUsage, "needs a number"},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    expectRefused(cases);
}

TEST_F(PackCommand, BuildRefusesBadKeysNamesAndImages) {
    // The key and name here are valid, so only the image file itself can cause the refusal.
    auto cases = badInputFiles({"build", "@INPUT", "--key", "12,34,56", "--name", "FW\\KV23", "@out"}, "2097152");
    auto build = [](std::string key, std::string name) {
        return std::vector<std::string>{"build", "@image.bin", "--key", key, "--name", name, "@out"};
    };
    const std::vector<BadCase> more{
        {"a key with a junk byte", build("12,34,5G", "FW\\KV23"), ExitUsage, "--key 12,34,5G"},
        {"a key of four bytes", build("12,34,56,78", "FW\\KV23"), ExitUsage, "--key 12,34,56,78"},
        {"a key byte over FF", build("12,34,100", "FW\\KV23"), ExitUsage, "--key 12,34,100"},
        {"a name without revision", build("12,34,56", "A"), ExitUsage, "--name A:"},
        {"a name without backslash", build("12,34,56", "KV23"), ExitUsage, "--name KV23"},
        {"a revision without digits", build("12,34,56", "FW\\KVAB"), ExitUsage, "--name FW\\KVAB"},
        {"a name over 16 characters", build("12,34,56", "FW\\ABCDEFGHIJ\\KV23"), ExitUsage, "--name"},
        {"a short signature", {"build", "@image.bin", "--key", "1,2,3", "--name", "F\\KV23", "--signature", "NRL", "@out"},
         ExitUsage, "--signature \"NRL\""},
        {"a key missing", {"build", "@image.bin", "@image.bin", "--key", "1,2,3", "--name", "F\\KV23", "--name", "F\\KV24", "@out"},
         ExitUsage, "one --key and one --name for each image"},
        {"three images", {"build", "@image.bin", "@image.bin", "@image.bin", "@out"}, ExitUsage, "one or two images"},
        {"an unknown option", {"build", "--keys", "1,2,3", "@image.bin", "@out"}, ExitUsage, "unknown option --keys"},
        {"no output folder", {"build", "@image.bin", "--key", "1,2,3", "--name", "F\\KV23", "@missing/out"}, ExitRefused,
         "does not exist"},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    expectRefused(cases);
}

TEST_F(PackCommand, FixChecksumRefusesShortImagesAndLeavesThemAlone) {
    auto cases = badInputFiles({"fix-checksum", "@INPUT"}, "2097152");
    // image.bin holds 20000 bytes; the message has to give both that count and the length of the
    // checksum range.
    cases.push_back({"shorter than the checksum range", {"fix-checksum", "@image.bin"}, ExitRefused,
                     "image.bin: has 20000 bytes, fewer than the 1703932"});
    expectRefused(cases);
}

TEST_F(PackCommand, EmbedRefusesAnyProfileOrImageTheProgramCannotUse) {
    // INPUT is the program here; an empty limit message leaves out the oversized case.
    auto cases = badInputFiles({"embed", "@INPUT", "@set-good"}, "");
    auto embed = [](const char* set) { return std::vector<std::string>{"embed", "@program", std::string("@") + set}; };
    const std::vector<BadCase> more{
        {"an empty profile", embed("set-empty-profile"), ExitRefused, "profile.txt: is empty"},
        {"a partial profile", embed("set-partial-profile"), ExitRefused,
         "profile.txt: fields missing: PackageSignature, revision, startOffset, blockSize"},
        {"a model in no family", embed("set-unlisted"), ExitRefused, "TargetModel LKM-310 is in no model family"},
        {"an image shorter than the upload", embed("set-short-image"), ExitRefused,
         "image.bin: the image has 100 bytes, fewer than the 1703936 that the profile uploads"},
        {"a time-out of 0", embed("set-timeout-0"), ExitRefused, "timeoutSeconds"},
        {"a junk number", embed("set-junk-number"), ExitRefused, "\"32768abc\" is not a number"},
        {"a number over 32 bits", embed("set-wide-number"), ExitRefused, "\"4294967296\" is not a number"},
        {"a bad revision", embed("set-bad-revision"), ExitRefused, "revision must be"},
        {"no image", embed("set-no-image"), ExitRefused, "neither image.bin nor recipe.txt"},
        {"a package for a plain family", embed("set-package-for-a"), ExitRefused, "LHM-610 is not in the package family"},
        {"an image that is a folder", embed("set-image-folder"), ExitRefused, "image.bin: is a folder"},
        {"a set that is a file", embed("image.bin"), ExitRefused, "is not a folder holding a firmware set"},
        {"a missing set", embed("no-set"), ExitRefused, "no-set: is not a folder"},
        {"a program without marker", {"embed", "@nomarker", "@set-good"}, ExitRefused, "nomarker: the program holds no"},
#ifndef _WIN32
        {"a profile that is a FIFO", embed("set-fifo-profile"), ExitRefused, "profile.txt: is not a regular file"},
#endif
    };
    cases.insert(cases.end(), more.begin(), more.end());
    expectRefused(cases);
}

// However many failures the decoder reports, the refusal is one line naming the first.
TEST_F(PackCommand, AnUndecodableStreamIsRefusedOnOneLineWithItsFirstFailure) {
    const std::vector<BadCase> cases{
        {"a bare stream", {"decode-lh4", "@incomplete.lh4", "20000", "@out"}, ExitRefused,
         "incomplete.lh4: does not decode (Bad table (2))\n"},
        {"a package's section", {"embed", "@program", "@set-undecodable"}, ExitRefused,
         "section 1 does not decode (Bad table (2))\n"},
    };
    expectRefused(cases);
    // Each case runs a second time to see the whole error text: exactly one newline, and the text
    // ends with the message, which itself ends in a newline, so the named failure is the only
    // line.
    for (const BadCase& c : cases) {
        const std::string err = run(c.args).err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
        EXPECT_TRUE(err.ends_with(c.message)) << c.what << ": " << err;
    }
}

TEST_F(PackCommand, GenerateMakesNoParentFolder) {
    // generate has to check the output's parent folder and type before it writes anything; an
    // unknown family and a family with no model family are usage errors.
    expectRefused({
        {"no parent folder", {"generate", "A", "@missing/deeper/set"}, ExitRefused, "does not exist"},
        {"an output that is a file", {"generate", "A", "@image.bin"}, ExitRefused, "image.bin: exists and is not a folder"},
        {"an unknown family", {"generate", "Z", "@set"}, ExitUsage, "unknown family: Z"},
        {"a family nothing uploads", {"generate", "safe", "@set"}, ExitUsage, "no model family"},
    });
}

TEST_F(PackCommand, SlotRefusesWhatEmbedRefuses) {
    // slot applies the same profile checks as embed; with --header it must refuse before writing
    // either output.
    expectRefused({
        {"a model in no family", {"slot", "@set-unlisted", "@slot.bin"}, ExitRefused, "no model family"},
        {"a partial profile", {"slot", "@set-partial-profile", "@slot.bin", "--header", "@slot.h"}, ExitRefused,
         "fields missing"},
    });
}

TEST_F(PackCommand, EveryCommandDoesItsWorkOnGoodInput) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> made;
    };
    // Cases run in order. Embed writes into the copy at ok/program, and slot has to create ok/gen
    // for its header, a folder no earlier step made.
    const Case cases[] = {
        {{"encode-lh4", "--block-symbols", "0x1000", "@image.bin", "@ok/s.lh4"}, {"ok/s.lh4"}},
        {{"decode-lh4", "@stream.lh4", "20000", "@ok/d.bin"}, {"ok/d.bin"}},
        {{"build", "@image.bin", "--key", "1,2,3", "--name", "F\\KV23", "@ok/p.pkg"}, {"ok/p.pkg"}},
        {{"unpack", "@package.pkg", "@ok/sections"}, {"ok/sections/section-1.bin", "ok/sections/section-2.bin"}},
        {{"generate", "C-upper", "@ok/set"}, {"ok/set/profile.txt", "ok/set/image.bin"}},
        {{"embed", "@ok/program", "@set-good"}, {}},
        {{"slot", "@set-good", "@ok/slot.bin", "--header", "@ok/gen/slot.h"}, {"ok/slot.bin", "ok/gen/slot.h"}},
    };
    fs::create_directory(dir_ / "ok");
    // The fixture's own program file stays as set up, since embed rewrites the file it is given.
    fs::copy_file(dir_ / "program", dir_ / "ok" / "program");
    for (const Case& c : cases) {
        const CommandRun r = run(c.args);
        EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.args[0];
        for (const std::string& made : c.made) EXPECT_TRUE(fs::is_regular_file(dir_ / made)) << made;
    }
    // Round trips: decode-lh4 gives back the seed-1 image, and unpack's second section is the
    // seed-2 image.
    EXPECT_EQ(readFile(path("ok/d.bin")), smallImage(1));
    EXPECT_EQ(readFile(path("ok/sections/section-2.bin")), smallImage(2));
    const CommandRun info = run({"info", "@ok/p.pkg"});
    EXPECT_EQ(info.status, 0) << info.err;
    // rfind(…, 0) == 0 means "starts with". Key 01,02,03 is listed with each byte's complement:
    // 0xFF − 0x01 = 0xFE, and so on, giving FE,FD,FC.
    EXPECT_EQ(info.out.rfind("signature \"NRL VKM310 KV \"\nsection 1 at 0: key 01,02,03 (complements FE,FD,FC), decoded 20000", 0), 0u)
        << info.out;
    EXPECT_NE(info.out.find(", name \"F\\KV23\", version 23\n"), std::string::npos) << info.out;
    // The package was built from one image, so info must list no second section.
    EXPECT_EQ(info.out.find("section 2"), std::string::npos) << info.out;
    const auto program = readFile(path("ok/program"));
    // The 64 bytes of filler put the marker at offset 64, so the slot embed wrote there must match
    // slot.bin byte for byte.
    EXPECT_EQ(0, std::memcmp(program->data() + 64, readFile(path("ok/slot.bin"))->data(), sizeof(FirmwareSlot)));
    // Removes ok so that other tests see the folder only as it was set up.
    fs::remove_all(dir_ / "ok");
}

// Each subcommand's --help starts with its usage line and has a "Refuses: " part, the top-level
// help lists it after two spaces, and --version after it prints what the top-level --version
// prints.
TEST_F(PackCommand, HelpAndVersionOnEveryCommand) {
    const CommandRun version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("tindra-pack ", 0), 0u);
    const CommandRun help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* command : {"encode-lh4", "decode-lh4", "build", "fix-checksum", "info", "unpack", "embed",
                                "generate", "slot"}) {
        const CommandRun sub = run({command, "--help"});
        EXPECT_EQ(sub.status, 0) << command;
        EXPECT_EQ(sub.out.rfind(std::string("Usage: tindra-pack ") + command, 0), 0u) << sub.out;
        EXPECT_NE(sub.out.find("Refuses: "), std::string::npos) << command;
        EXPECT_NE(help.out.find(std::string("  ") + command + " "), std::string::npos) << command;
        EXPECT_EQ(run({command, "--version"}).out, version.out) << command;
    }
    // With no arguments, or an unknown command, the usage text goes to the error stream with
    // ExitUsage.
    const CommandRun none = run({});
    EXPECT_EQ(none.status, ExitUsage);
    EXPECT_NE(none.err.find("Usage:"), std::string::npos);
    const CommandRun unknown = run({"pack"});
    EXPECT_EQ(unknown.status, ExitUsage);
    EXPECT_NE(unknown.err.find("unknown command pack"), std::string::npos);
}

}  // namespace
}  // namespace tindra
