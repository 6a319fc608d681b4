// Our -lh4- streams against a decoder nobody here wrote: each stream that `tindra-pack encode-lh4`
// writes is wrapped in a one-entry LHA archive and must come back byte for byte from Debian's `lha`
// (which also checks the archive's CRC-16) and from `tindra-pack decode-lh4`.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "FileIo.h"
#include "FirmwareGenerator.h"
#include "LhaArchive.h"
#include "Lh4Encoder.h"
#include "package/SectionDecoder.h"

namespace tindra {
namespace {

namespace fs = std::filesystem;
using namespace packtools;
using Bytes = std::vector<std::uint8_t>;

// The archiver on PATH, or empty.
std::string findLha() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t begin = 0;
    while (begin <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', begin), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(begin, end - begin)) / "lha";
        std::error_code ec;
        if (!candidate.parent_path().empty() && fs::is_regular_file(candidate, ec)) return candidate.string();
        begin = end + 1;
    }
    return {};
}

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whole files differ in a way worth reading: where, not every byte.
::testing::AssertionResult sameBytes(const std::optional<Bytes>& actual, const Bytes& expected) {
    if (!actual) return ::testing::AssertionFailure() << "no output file";
    if (actual->size() != expected.size()) {
        return ::testing::AssertionFailure() << actual->size() << " bytes instead of " << expected.size();
    }
    const auto diff = std::mismatch(actual->begin(), actual->end(), expected.begin());
    if (diff.first != actual->end()) {
        return ::testing::AssertionFailure() << "first difference at offset " << (diff.first - actual->begin());
    }
    return ::testing::AssertionSuccess();
}

std::string shellWord(const fs::path& path) { return "'" + path.string() + "'"; }

Bytes noise(std::size_t n, std::uint32_t seed) {
    Bytes out(n);
    std::uint32_t x = seed;
    for (auto& b : out) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 23);
    return out;
}

// Long runs of one byte (far beyond the longest match), and a 4096-byte pattern repeated, so that
// matches of length 256 and of distance 4096 both occur.
Bytes longRuns() {
    Bytes out(300000, 0);
    for (std::size_t i = 0; i < 40000; ++i) out.push_back(0xFF);
    for (int run = 1; run < 200; ++run) out.insert(out.end(), static_cast<std::size_t>(run * 37), static_cast<std::uint8_t>(run));
    const Bytes pattern = noise(4096, 99);
    for (int repeat = 0; repeat < 40; ++repeat) out.insert(out.end(), pattern.begin(), pattern.end());
    return out;
}

class LhaCrossCheck : public ::testing::Test {
protected:
    void SetUp() override {
        lha_ = findLha();
        if (lha_.empty()) GTEST_SKIP() << "lha (Debian package lhasa) is not installed";
        dir_ = fs::temp_directory_path() / ("tindra-lha-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    std::string lha_;
    fs::path dir_;
};

TEST_F(LhaCrossCheck, EncodedStreamsDecodeAlikeInLhaAndInOurDecoder) {
    struct Case {
        const char* name;
        Bytes data;
        // 0: the encoder's default. Never 65536: that block is sent with a count of 0, which `lha`
        // reads as an empty block where our decoder (and the format's first archivers) read 65536.
        unsigned blockSymbols;
    };
    const Case cases[] = {
        {"firmware", firmwareLikeBytes(0x1A0000, 7), 0},
        {"incompressible", noise(400000, 5), 0},
        {"runs", longRuns(), 0},
        // Short blocks have short codes, so their lookups are narrower than in long ones.
        {"blocks-of-64", firmwareLikeBytes(60000, 17), 64},
        {"blocks-of-300", firmwareLikeBytes(200000, 19), 300},
        {"blocks-of-1000", firmwareLikeBytes(300000, 11), 1000},
        {"blocks-of-20000", firmwareLikeBytes(0x1A0000, 13), 20000},
        {"one-byte", Bytes{0x41}, 0},
    };
    const std::string pack = TINDRA_PACK_PROGRAM;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path input = dir_ / (std::string(c.name) + ".bin");
        const fs::path stream = dir_ / (std::string(c.name) + ".lh4");
        ASSERT_TRUE(writeFile(input.string(), c.data));
        const std::string blocks = c.blockSymbols ? " --block-symbols " + std::to_string(c.blockSymbols) : "";
        ASSERT_EQ(run(shellWord(pack) + " encode-lh4" + blocks + " " + shellWord(input) + " " + shellWord(stream)), 0);
        const auto compressed = readFile(stream.string());
        ASSERT_TRUE(compressed);

        const fs::path ours = dir_ / (std::string(c.name) + ".ours");
        ASSERT_EQ(run(shellWord(pack) + " decode-lh4 " + shellWord(stream) + " " + std::to_string(c.data.size()) + " " +
                      shellWord(ours) + " >/dev/null"),
                  0);
        EXPECT_TRUE(sameBytes(readFile(ours.string()), c.data));

        for (const int level : {0, 1}) {
            SCOPED_TRACE(level);
            const fs::path archive = dir_ / (std::string(c.name) + std::to_string(level) + ".lzh");
            const fs::path theirs = dir_ / (std::string(c.name) + std::to_string(level) + ".theirs");
            ASSERT_TRUE(writeFile(archive.string(), lhaArchive("-lh4-", "data.bin", *compressed, c.data, level)));
            EXPECT_EQ(run(shellWord(lha_) + " tq " + shellWord(archive)), 0);
            ASSERT_EQ(run(shellWord(lha_) + " pq " + shellWord(archive) + " > " + shellWord(theirs)), 0);
            EXPECT_TRUE(sameBytes(readFile(theirs.string()), c.data));
        }
    }
}

// A stream that copies from before its first byte reads spaces, in `lha` as in our decoder.
TEST_F(LhaCrossCheck, MatchesBeforeTheFirstByteReadSpacesInBoth) {
    const Lh4Token tokens[] = {{'A', 0}, {256 - 3 + 10, 99}, {'B', 0}, {256 - 3 + 4, 4095}, {256 - 3 + 3, 0}};
    const Bytes stream = writeLh4Blocks(tokens, 65535);
    const Bytes expected = {'A', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 'B', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

    Bytes ours(expected.size() + 256);
    std::ostringstream messages, progress;
    EXPECT_FALSE(lh4::decodeLh4(stream, ours, static_cast<std::uint32_t>(expected.size()), messages, progress).failed);
    ours.resize(expected.size());
    EXPECT_EQ(ours, expected);

    const fs::path archive = dir_ / "before.lzh";
    const fs::path theirs = dir_ / "before.theirs";
    ASSERT_TRUE(writeFile(archive.string(), lhaArchive("-lh4-", "data.bin", stream, expected)));
    EXPECT_EQ(run(shellWord(lha_) + " tq " + shellWord(archive)), 0);
    ASSERT_EQ(run(shellWord(lha_) + " pq " + shellWord(archive) + " > " + shellWord(theirs)), 0);
    EXPECT_TRUE(sameBytes(readFile(theirs.string()), expected));
}

// The checks above can fail: an archive whose CRC-16 or whose stream is wrong is refused by `lha`.
TEST_F(LhaCrossCheck, LhaRefusesAWrongCrcAndADamagedStream) {
    const Bytes data = firmwareLikeBytes(50000, 3);
    const fs::path input = dir_ / "in.bin";
    const fs::path stream = dir_ / "in.lh4";
    ASSERT_TRUE(writeFile(input.string(), data));
    ASSERT_EQ(run(shellWord(TINDRA_PACK_PROGRAM) + " encode-lh4 " + shellWord(input) + " " + shellWord(stream)), 0);
    const auto compressed = readFile(stream.string());
    ASSERT_TRUE(compressed);

    Bytes otherData = data;
    otherData[1234] ^= 1;
    Bytes damaged = *compressed;
    damaged[damaged.size() / 2] ^= 0x10;
    struct Case {
        const char* name;
        Bytes archive;
        int status;
    };
    const Case cases[] = {
        {"intact", lhaArchive("-lh4-", "data.bin", *compressed, data), 0},
        {"crc of other data", lhaArchive("-lh4-", "data.bin", *compressed, otherData), 1},
        {"damaged stream", lhaArchive("-lh4-", "data.bin", damaged, data), 1},
    };
    for (const Case& c : cases) {
        const fs::path archive = dir_ / "check.lzh";
        ASSERT_TRUE(writeFile(archive.string(), c.archive));
        EXPECT_EQ(run(shellWord(lha_) + " tq " + shellWord(archive) + " 2>/dev/null"), c.status) << c.name;
    }
}

}  // namespace
}  // namespace tindra
