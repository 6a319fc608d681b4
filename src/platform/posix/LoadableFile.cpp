/*
 * Decides whether a file holds a whole ELF object that the loader can map without blocking or
 * faulting. The path form looks at the name with stat and refuses anything but a regular file
 * before opening it. It then opens the file without waiting and hands the descriptor to the
 * descriptor form, which checks the opened file again with fstat. That form reads the ELF header
 * and the program header table with pread and checks every range against the file's size.
 */
#include "platform/posix/LoadableFile.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace tindra::posix {

namespace {

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char NativeByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char NativeByteOrder = ELFDATA2MSB;
#endif
// The class follows the pointer width: with 8-byte pointers only ELFCLASS64 objects are accepted.
constexpr unsigned char NativeClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

// Closes its descriptor when it leaves scope, so every return in the path form releases the open
// file; copying is deleted so it is closed only once.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// `length` bytes at `offset`, all of them, or false.
bool readAt(int fd, std::uint64_t offset, void* destination, std::size_t length) {
    auto* bytes = static_cast<unsigned char*>(destination);
    std::size_t done = 0;
    while (done < length) {
        // pread leaves the file position alone, and a short read is resumed where it stopped; 0
        // (end of file) or -1 ends the loop with false, so a file shorter than asked fails instead
        // of spinning.
        const ssize_t got = ::pread(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// offset + length <= size, without wrapping.
bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    // Testing offset <= size first makes size - offset safe: offset 10, length 2^64-1, size 100
    // gives 90 < length, false, where offset + length would wrap.
    return offset <= size && length <= size - offset;
}

bool wholeElfObject(int fd, std::uint64_t size) {
    ElfW(Ehdr) header{};
    if (!inside(0, sizeof header, size) || !readAt(fd, 0, &header, sizeof header)) return false;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return false;
    if (header.e_ident[EI_CLASS] != NativeClass || header.e_ident[EI_DATA] != NativeByteOrder) return false;
    // Entries smaller than a Phdr would make the copy below read past each entry.
    if (header.e_phnum == 0 || header.e_phentsize < sizeof(ElfW(Phdr))) return false;

    // Both fields are 16-bit, so the product fits easily in 64 bits; 9 entries of 56 bytes give
    // 504.
    const std::uint64_t tableLength = std::uint64_t{header.e_phnum} * header.e_phentsize;
    if (!inside(header.e_phoff, tableLength, size)) return false;
    std::vector<unsigned char> table(static_cast<std::size_t>(tableLength));
    if (!readAt(fd, header.e_phoff, table.data(), table.size())) return false;

    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment{};
        // Copying out of the byte buffer avoids misaligned reads; the stride is e_phentsize, and
        // any bytes past a Phdr are ignored.
        std::memcpy(&segment, table.data() + i * header.e_phentsize, sizeof segment);
        // A truncated copy fails here: a segment's file bytes reach past the end.
        if (!inside(segment.p_offset, segment.p_filesz, size)) return false;
    }
    return true;
}

}  // namespace

bool loadableSharedObject(const std::string& path) {
    // A FIFO would block the open itself: look before opening.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return false;

    // The name may have been replaced since: open without waiting and judge what was opened.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) return false;
    return loadableSharedObject(file.get());
}

bool loadableSharedObject(int descriptor) {
    struct stat opened {};
    // A negative size is refused before it is cast to unsigned.
    if (::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_size < 0) return false;
    return wholeElfObject(descriptor, static_cast<std::uint64_t>(opened.st_size));
}

}  // namespace tindra::posix
