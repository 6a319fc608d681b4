// The POSIX part of StdioTextFile: the file is opened without following a link and without
// waiting, judged on the open descriptor, and only then emptied and handed to a C stream.
#include "platform/posix/CheckedStream.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "platform/posix/StartingUser.h"

namespace tindra {

namespace posix {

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

// A folder where a file, once the program's, stays the program's: no one else may write to it, or
// it is sticky (like /var/tmp), where no one else may rename or remove a file they do not own.
bool keepsFilesOfTheirOwners(int folder) {
    struct stat info {};
    if (::fstat(folder, &info) != 0) return false;
    return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_mode & S_ISVTX) != 0;
}

// A new file beside `name` under a name no one can foresee, made by this call (O_EXCL); -1 when
// none could be made. `made` is its name.
int createBeside(int folder, const std::string& name, mode_t access, std::string& made) {
    std::random_device source;
    for (int attempt = 0; attempt < 8; ++attempt) {
        char suffix[20];
        std::snprintf(suffix, sizeof suffix, ".%08x%08x", source(), source());
        made = "." + name + suffix;
        const int fd = ::openat(folder, made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, access);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// A file to be emptied that belongs to another user: a new file of the program's takes its name
// in one step, where that file stays the program's. Its descriptor, reopened with the mode the
// caller asked for; -1 when this cannot be done.
int replaceWithOwnFile(int folder, const std::string& name, const StreamMode& wanted, mode_t access) {
    if (!wanted.truncates || !keepsFilesOfTheirOwners(folder)) return -1;
    std::string made;
    const int created = createBeside(folder, name, access, made);
    if (created < 0) return -1;
    if (::renameat(folder, made.c_str(), folder, name.c_str()) != 0) {
        ::unlinkat(folder, made.c_str(), 0);
        ::close(created);
        return -1;
    }
    if (wanted.reads) {
        // "w+": the same file, opened for reading as well.
        const int both = ::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        struct stat first {}, second {};
        const bool same = both >= 0 && ::fstat(created, &first) == 0 && ::fstat(both, &second) == 0 &&
                          first.st_dev == second.st_dev && first.st_ino == second.st_ino;
        ::close(created);
        if (same) return both;
        if (both >= 0) ::close(both);
        return -1;
    }
    return created;
}

}  // namespace

bool trustedOwner(uid_t owner) {
    // The starting user as the kernel confirms it, never SUDO_UID alone.
    return owner == 0 || owner == ::geteuid() || owner == startingUser(readStartFacts()).uid;
}

std::string distrustWrittenFile(const struct stat& opened) {
    if (!S_ISREG(opened.st_mode)) return "it is not a regular file";
    if (opened.st_nlink > 1) return "it has other names (hard links)";
    if (!trustedOwner(opened.st_uid)) return "it is owned by another user (uid " + std::to_string(opened.st_uid) + ")";
    return {};
}

std::FILE* openCheckedStreamAt(int folder, const std::string& name, const std::string& mode,
                               const StreamMode& wanted, FileReaders readers, std::string& refusal) {
    const mode_t access = readers == FileReaders::OwnerOnly ? 0600 : 0644;
    int fd = ::openat(folder, name.c_str(), openFlags(wanted), access);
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
    // A file only read is judged as a file to write would be: the caller clears the refusal.
    refusal = distrustWrittenFile(opened);
    if (S_ISREG(opened.st_mode) && opened.st_nlink <= 1 && !trustedOwner(opened.st_uid) && wanted.writes) {
        const int own = replaceWithOwnFile(folder, name, wanted, access);
        if (own >= 0) {
            ::close(fd);
            fd = own;
            refusal.clear();
        }
    }
    const bool emptied = refusal.empty() && (!wanted.truncates || ::ftruncate(fd, 0) == 0);
    const int flags = ::fcntl(fd, F_GETFL);
    const bool blocking = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
    std::FILE* stream = refusal.empty() && emptied && blocking ? ::fdopen(fd, mode.c_str()) : nullptr;
    if (stream == nullptr) ::close(fd);
    return stream;
}

}  // namespace posix

std::FILE* openCheckedStream(const std::string& path, const std::string& mode, const StreamMode& wanted,
                             FileReaders readers, std::string& refusal) {
    // The file is opened in its folder, which a file of another user may be replaced in.
    const auto slash = path.rfind('/');
    if (slash != std::string::npos && slash + 1 == path.size()) {
        return posix::openCheckedStreamAt(AT_FDCWD, path, mode, wanted, readers, refusal);
    }
    const std::string folderPath = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return nullptr;
    std::FILE* stream = posix::openCheckedStreamAt(folder, name, mode, wanted, readers, refusal);
    ::close(folder);
    return stream;
}

void syncStreamToDisk(std::FILE* stream) { ::fsync(::fileno(stream)); }

}  // namespace tindra
