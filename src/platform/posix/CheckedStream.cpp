// The POSIX part of StdioTextFile: the file is opened without following a link and without
// waiting, judged on the open descriptor, and only then emptied and handed to a C stream.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/StdioTextFile.h"

namespace tindra {

namespace {

int openFlags(const StreamMode& wanted) {
    // O_NONBLOCK: a FIFO planted under the name must not hold the program up in open().
    int flags = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    flags |= wanted.reads && wanted.writes ? O_RDWR : wanted.writes ? O_WRONLY : O_RDONLY;
    if (wanted.creates) flags |= O_CREAT;
    if (wanted.appends) flags |= O_APPEND;
    // Never O_TRUNC: the file is emptied once it has been judged.
    return flags;
}

// Why the opened file may not be used; empty when it may.
std::string judge(const struct stat& opened) {
    if (!S_ISREG(opened.st_mode)) return "it is not a regular file";
    if (opened.st_nlink > 1) return "it has other names (hard links)";
    return {};
}

}  // namespace

std::FILE* openCheckedStream(const std::string& path, const std::string& mode, const StreamMode& wanted,
                             FileReaders readers, std::string& refusal) {
    const mode_t access = readers == FileReaders::OwnerOnly ? 0600 : 0644;
    const int fd = ::open(path.c_str(), openFlags(wanted), access);
    if (fd < 0) {
        if (errno == ELOOP) refusal = "it is a symbolic link";
        // A folder; a FIFO without a reader or a device without its hardware.
        if (errno == EISDIR || errno == ENXIO || errno == ENODEV) refusal = "it is not a regular file";
        return nullptr;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        ::close(fd);
        return nullptr;
    }
    refusal = judge(opened);
    const bool emptied = refusal.empty() && (!wanted.truncates || ::ftruncate(fd, 0) == 0);
    const int flags = ::fcntl(fd, F_GETFL);
    const bool blocking = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
    std::FILE* stream = refusal.empty() && emptied && blocking ? ::fdopen(fd, mode.c_str()) : nullptr;
    if (stream == nullptr) ::close(fd);
    return stream;
}

void syncStreamToDisk(std::FILE* stream) { ::fsync(::fileno(stream)); }

}  // namespace tindra
