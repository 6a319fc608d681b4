/*
 * Makes, opens and vets a folder in one pass: mkdir when asked, then open without following a
 * link, then fstat the opened descriptor, so the checks describe the folder actually held.
 */
#include "platform/posix/PrivateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tindra::posix {

int openPrivateFolder(const std::string& path, bool create, mode_t createMode, std::string& why) {
    // An existing folder (EEXIST) is not an error here; its owner and mode are checked below
    // instead.
    if (create && ::mkdir(path.c_str(), createMode) != 0 && errno != EEXIST) {
        why = "cannot create " + path + " (" + std::strerror(errno) + ")";
        return -1;
    }
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        why = "cannot open " + path + " (" + std::strerror(errno) + ")";
        return -1;
    }
    struct stat status {};
    if (::fstat(folder, &status) != 0 || status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(folder);
        why = path + " belongs to another user or others may write it";
        return -1;
    }
    return folder;
}

}  // namespace tindra::posix
