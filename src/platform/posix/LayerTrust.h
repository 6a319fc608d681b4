// Whether a drive layer file may be loaded by a program that may run as root. The file is looked
// at once, through descriptors, so nothing can be swapped between the look and the load: the
// folder is opened, the file opened in it without following a link, and both judged on what was
// opened. A file is trusted when it is owned by root or by the user who started the program,
// writable by no one else, in a folder with the same owners that no one else can write to or that
// is sticky (like /tmp, where others cannot replace a file they do not own). Owners count only on
// a filesystem that vouches for them: not on one mounted nosuid (removable media, whatever a user
// mounted), where anyone who made the medium chose the owners, and not on FUSE.
#pragma once

#include <sys/types.h>

#include <string>

namespace tindra::posix {

// What the filesystem holding an open file says of itself.
struct MediumFacts {
    bool known = false;   // both questions were answered
    bool nosuid = false;  // mounted nosuid (fstatvfs)
    unsigned long type = 0;  // the filesystem's magic number (fstatfs)
};

// Why the owners a filesystem shows mean nothing, as the end of a sentence; empty when they count.
std::string mediumDistrust(const MediumFacts& medium);
// The facts of the filesystem holding the open file `descriptor`.
MediumFacts readMediumFacts(int descriptor);
using MediumReader = MediumFacts (*)(int descriptor);

class LayerFile {
public:
    enum class Verdict {
        Missing,      // nothing has that name
        Refused,      // it fails a trust check; `refusal()` says which
        NotLoadable,  // trusted, but no whole shared object (a FIFO, a folder, a truncated copy)
        Trusted,      // trusted and loadable through `descriptor()`
    };

    // What a refusal is about: the file's owners and modes, or the filesystem it is on.
    enum class Refusal { None, Ownership, Medium };

    // Looks at the file at `path` (absolute) for a program acting for `user`; `readMedium` tells
    // what the filesystem of the opened file is.
    static LayerFile examine(const std::string& path, uid_t user, MediumReader readMedium = readMediumFacts);

    LayerFile(LayerFile&& other) noexcept;
    LayerFile& operator=(LayerFile&& other) noexcept;
    LayerFile(const LayerFile&) = delete;
    LayerFile& operator=(const LayerFile&) = delete;
    ~LayerFile();

    Verdict verdict() const { return verdict_; }
    const std::string& path() const { return path_; }
    // Why the file was refused, as the end of a sentence ("it is a symbolic link").
    const std::string& refusal() const { return refusal_; }
    Refusal refusalKind() const { return refusalKind_; }
    // The open file when it is Trusted, for the loader to load through /proc/self/fd.
    int descriptor() const { return file_; }

    // Removes the file from its folder when its name still names the file that was examined;
    // false when it names another file by now or nothing.
    bool removeExamined();

private:
    explicit LayerFile(std::string path) : path_(std::move(path)) {}
    void judge(uid_t user, MediumReader readMedium);
    void refuse(Refusal kind, std::string reason);

    std::string path_;
    Verdict verdict_ = Verdict::Missing;
    std::string refusal_;
    Refusal refusalKind_ = Refusal::None;
    int folder_ = -1;
    int file_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

}  // namespace tindra::posix
