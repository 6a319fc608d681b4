// Which files may reach the dynamic loader: only a regular file holding a whole ELF object of this
// process's kind. Small fixtures made from this test's own executable show each way to fail.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/posix/LoadableFile.h"
#include "ElfLoadEnd.h"

namespace tindra::posix {
namespace {

// The whole running executable as bytes: an ELF object of this process's kind, from which the
// failing fixtures are cut or patched.
std::string ownExecutable() {
    std::ifstream in("/proc/self/exe", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LoadableFile : public ::testing::Test {
protected:
    // A per-pid folder, cleared first so files left by an earlier run cannot change a result.
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("tindra-loadable-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    // The temporary stream is flushed and closed at the end of its statement, so the file is
    // complete before its path is returned.
    std::string write(const std::string& name, const std::string& bytes) {
        const auto path = folder / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    std::filesystem::path folder;
};

TEST_F(LoadableFile, AWholeElfFileIsLoadableAlsoThroughALink) {
    const std::string whole = write("whole.so", ownExecutable());
    EXPECT_TRUE(loadableSharedObject(whole));
    // The link points at the whole file, so accepting it means the check follows the link to a
    // regular file.
    std::filesystem::create_symlink(whole, folder / "link.so");
    EXPECT_TRUE(loadableSharedObject((folder / "link.so").string()));
}

TEST_F(LoadableFile, AFifoIsRefusedWithoutWaitingForAWriter) {
    const auto fifo = folder / "fifo.so";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(loadableSharedObject(fifo.string()));  // would block in open() if it were opened
}

TEST_F(LoadableFile, EverythingButAWholeElfObjectIsRefused) {
    const std::string elf = ownExecutable();
    // The shortest file length that still holds every loaded segment. The cut at loadEnd - 1 must
    // be refused.
    const std::size_t loadEnd = testsupport::elfLoadEnd(elf);
    // Above 8192 the half cut is at least 4096 bytes, far past the 40-byte header cut, so the two
    // cases fail for different reasons.
    ASSERT_GT(loadEnd, 8192u);
    // Overwrites bytes at offset without changing the length, so only the patched field differs
    // from the good file.
    auto patched = [&](std::size_t offset, std::string bytes) {
        std::string copy = elf;
        copy.replace(offset, bytes.size(), bytes);
        return copy;
    };
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Offset 1 holds the "ELF" of the magic. Offset 4 is the class, set to the other word size: on
    // a 64-bit build it becomes 1. Offset 5 is the byte order, set to 2.
    const Case cases[] = {
        {"empty", ""},
        {"text", "not a library\n"},
        {"ELF header cut short", elf.substr(0, 40)},
        {"segments cut in the middle", elf.substr(0, loadEnd / 2)},
        {"last segment one byte short", elf.substr(0, loadEnd - 1)},
        {"bad magic", patched(1, "XLF")},
        {"other class", patched(4, std::string(1, sizeof(void*) == 8 ? '\x01' : '\x02'))},
        {"other byte order", patched(5, std::string(1, '\x02'))},
    };
    // Every case is written to the same name, so each write replaces the last one. The case name
    // labels any failure.
    for (const Case& c : cases) {
        EXPECT_FALSE(loadableSharedObject(write("case.so", c.bytes))) << c.name;
    }
    EXPECT_FALSE(loadableSharedObject(folder.string())) << "a directory";
    EXPECT_FALSE(loadableSharedObject((folder / "missing.so").string()));
}

}  // namespace
}  // namespace tindra::posix
