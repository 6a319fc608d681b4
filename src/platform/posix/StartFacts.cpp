// The facts startingUser decides on, read from /proc. Each process is read through its own /proc
// folder, opened first: if the process ends, the reads fail rather than describe whoever takes its
// number next. After an ancestor is read, the one below it is asked again whether that ancestor is
// still its parent, so the facts read are those of the process that really started it.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/StartingUser.h"

namespace tindra::posix {

namespace {

constexpr char SudoName[] = "sudo";

int openProcess(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid);
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The first figure after `label` ("Uid:", "PPid:") at the start of a line of `status`.
bool statusFigure(const std::string& status, const char* label, unsigned long& value) {
    const std::string key = std::string("\n") + label;
    const auto at = ("\n" + status).find(key);
    if (at == std::string::npos) return false;
    const char* text = status.c_str() + at + key.size() - 1;
    while (*text == '\t' || *text == ' ') ++text;
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text, &end, 10);
    return end != text && errno == 0 && (*end == '\t' || *end == ' ' || *end == '\n');
}

bool readStatus(int process, uid_t& realUser, pid_t& parent) {
    const int file = ::openat(process, "status", O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    char text[4096];
    const ssize_t length = ::read(file, text, sizeof text - 1);
    ::close(file);
    if (length <= 0) return false;
    const std::string status(text, static_cast<std::size_t>(length));
    unsigned long uid = 0, ppid = 0;
    if (!statusFigure(status, "Uid:", uid) || !statusFigure(status, "PPid:", ppid)) return false;
    realUser = static_cast<uid_t>(uid);
    parent = static_cast<pid_t>(ppid);
    return true;
}

bool rootsAlone(const struct stat& info) { return info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

bool isSystemSudo(int process) {
    // The inode the process runs, whatever its name is by now.
    struct stat program {};
    if (::fstatat(process, "exe", &program, 0) != 0 || !S_ISREG(program.st_mode) || !rootsAlone(program)) return false;
    char path[PATH_MAX];
    const ssize_t length = ::readlinkat(process, "exe", path, sizeof path - 1);
    if (length <= 0) return false;
    const std::string executable(path, static_cast<std::size_t>(length));
    const auto slash = executable.rfind('/');
    if (slash == std::string::npos || executable.compare(slash + 1, std::string::npos, SudoName) != 0) return false;
    // The kernel gives the path it found the file by, links resolved.
    struct stat folder {};
    const std::string folderPath = slash == 0 ? "/" : executable.substr(0, slash);
    return ::lstat(folderPath.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode) && rootsAlone(folder);
}

}  // namespace

StartFacts readStartFacts() {
    StartFacts facts;
    facts.realUser = ::getuid();
    if (const char* sudoUid = std::getenv("SUDO_UID")) facts.sudoUid = sudoUid;
    if (facts.realUser != 0 || !facts.sudoUid) return facts;

    pid_t pid = ::getppid();
    int below = -1;  // the /proc folder of the process whose parent `pid` is; -1 for this one
    for (std::size_t level = 0; level < MaxSudoChain; ++level) {
        const int process = openProcess(pid);
        if (process < 0) break;
        AncestorFacts ancestor;
        pid_t parent = 0;
        bool read = readStatus(process, ancestor.realUser, parent);
        ancestor.isSystemSudo = read && isSystemSudo(process);
        uid_t ignored = 0;
        pid_t stillParent = 0;
        if (below < 0) {
            stillParent = ::getppid();
        } else if (!readStatus(below, ignored, stillParent)) {
            stillParent = 0;
        }
        if (!read || stillParent != pid) {
            ::close(process);
            break;
        }
        facts.ancestors.push_back(ancestor);
        if (below >= 0) ::close(below);
        below = process;
        pid = parent;
        if (!ancestor.isSystemSudo) break;
    }
    if (below >= 0) ::close(below);
    return facts;
}

}  // namespace tindra::posix
