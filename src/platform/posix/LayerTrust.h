// Whether a drive layer file may be loaded by a program that may run as root. The file is looked
// at once, through descriptors, so nothing can be swapped between the look and the load: the
// folder is opened, the file opened in it without following a link, and both judged on what was
// opened. A file is trusted when it is owned by root or by the user who started the program,
// writable by no one else, in a folder with the same owners that no one else can write to or that
// is sticky (like /tmp, where others cannot replace a file they do not own).
#pragma once

#include <sys/types.h>

#include <string>

namespace tindra::posix {

// The user the program acts for: the real user, or under sudo the one who called sudo.
// `sudoUid` is SUDO_UID's value, or null when it is not set; it counts only for root.
uid_t startingUser(uid_t realUser, const char* sudoUid);

class LayerFile {
public:
    enum class Verdict {
        Missing,      // nothing has that name
        Refused,      // it fails a trust check; `refusal()` says which
        NotLoadable,  // trusted, but no whole shared object (a FIFO, a folder, a truncated copy)
        Trusted,      // trusted and loadable through `descriptor()`
    };

    // Looks at the file at `path` (absolute) for a program acting for `user`.
    static LayerFile examine(const std::string& path, uid_t user);

    LayerFile(LayerFile&& other) noexcept;
    LayerFile& operator=(LayerFile&& other) noexcept;
    LayerFile(const LayerFile&) = delete;
    LayerFile& operator=(const LayerFile&) = delete;
    ~LayerFile();

    Verdict verdict() const { return verdict_; }
    const std::string& path() const { return path_; }
    // Why the file was refused, as the end of a sentence ("it is a symbolic link").
    const std::string& refusal() const { return refusal_; }
    // The open file when it is Trusted, for the loader to load through /proc/self/fd.
    int descriptor() const { return file_; }

    // Removes the file from its folder when its name still names the file that was examined;
    // false when it names another file by now or nothing.
    bool removeExamined();

private:
    explicit LayerFile(std::string path) : path_(std::move(path)) {}
    void judge(uid_t user);

    std::string path_;
    Verdict verdict_ = Verdict::Missing;
    std::string refusal_;
    int folder_ = -1;
    int file_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

}  // namespace tindra::posix
