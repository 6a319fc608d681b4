#include "platform/posix/LayerTrust.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <utility>

#include "platform/posix/LoadableFile.h"

namespace tindra::posix {

namespace {

// Magic numbers of statfs's f_type.
constexpr unsigned long FuseMagic = 0x65735546;
constexpr unsigned long TmpfsMagic = 0x01021994;
constexpr unsigned long RamfsMagic = 0x858458f6;

bool trustedOwner(uid_t owner, uid_t user) { return owner == 0 || owner == user; }

bool othersMayWrite(mode_t mode) { return (mode & (S_IWGRP | S_IWOTH)) != 0; }

// Why the file described by `file` in the folder described by `folder` is not trusted; empty when it is.
std::string distrust(const struct stat& file, const struct stat& folder, uid_t user) {
    if (S_ISLNK(file.st_mode)) return "it is a symbolic link";
    if (!trustedOwner(file.st_uid, user)) {
        return "it is owned by another user (uid " + std::to_string(file.st_uid) + ")";
    }
    if (othersMayWrite(file.st_mode)) return "it is writable by its group or by others";
    if (!trustedOwner(folder.st_uid, user)) {
        return "its folder is owned by another user (uid " + std::to_string(folder.st_uid) + ")";
    }
    // In a sticky folder no one but a file's owner (and the folder's) may rename or remove it.
    if (othersMayWrite(folder.st_mode) && (folder.st_mode & S_ISVTX) == 0) {
        return "its folder is writable by its group or by others";
    }
    return {};
}

void closeIfOpen(int& descriptor) {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
}

}  // namespace

std::string mediumDistrust(const MediumFacts& medium) {
    if (!medium.known) return "its filesystem cannot be told";
    if (medium.type == FuseMagic) return "it is on a FUSE filesystem, whose owners are whatever its server says";
    // tmpfs and ramfs hold only what processes of this system made, with the owners the kernel
    // gave them; nosuid there (as on many systems' /tmp and /run/user) is a policy, not a doubt.
    if (medium.nosuid && medium.type != TmpfsMagic && medium.type != RamfsMagic) {
        return "it is on a filesystem mounted nosuid (removable media, a user's mount), whose owners"
               " are whatever the medium says";
    }
    return {};
}

MediumFacts readMediumFacts(int descriptor) {
    MediumFacts medium;
    struct statvfs mount {};
    struct statfs filesystem {};
    if (::fstatvfs(descriptor, &mount) != 0 || ::fstatfs(descriptor, &filesystem) != 0) return medium;
    medium.known = true;
    medium.nosuid = (mount.f_flag & ST_NOSUID) != 0;
    medium.type = static_cast<unsigned long>(filesystem.f_type);
    return medium;
}

LayerFile LayerFile::examine(const std::string& path, uid_t user, MediumReader readMedium) {
    LayerFile layer(path);
    layer.judge(user, readMedium);
    if (layer.verdict_ != Verdict::Trusted) closeIfOpen(layer.file_);
    return layer;
}

void LayerFile::refuse(Refusal kind, std::string reason) {
    verdict_ = Verdict::Refused;
    refusalKind_ = kind;
    refusal_ = std::move(reason);
}

void LayerFile::judge(uid_t user, MediumReader readMedium) {
    const auto slash = path_.rfind('/');
    if (slash == std::string::npos) return;
    const std::string folderPath = slash == 0 ? "/" : path_.substr(0, slash);
    const std::string name = path_.substr(slash + 1);
    if (name.empty()) return;

    folder_ = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat folder {};
    if (folder_ < 0 || ::fstat(folder_, &folder) != 0) return;
    struct stat named {};
    if (::fstatat(folder_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return;

    if (std::string reason = distrust(named, folder, user); !reason.empty()) {
        refuse(Refusal::Ownership, std::move(reason));
        return;
    }
    // Only a regular file is opened: opening a device may act on it.
    verdict_ = Verdict::NotLoadable;
    if (!S_ISREG(named.st_mode)) return;
    file_ = ::openat(folder_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat opened {};
    if (file_ < 0 || ::fstat(file_, &opened) != 0) {
        // Replaced by a link since it was looked at.
        if (errno == ELOOP) refuse(Refusal::Ownership, "it is a symbolic link");
        return;
    }
    // What was opened is what gets loaded: judge it again, whatever the name named before.
    if (std::string reason = distrust(opened, folder, user); !reason.empty()) {
        refuse(Refusal::Ownership, std::move(reason));
        return;
    }
    if (std::string reason = mediumDistrust(readMedium(file_)); !reason.empty()) {
        refuse(Refusal::Medium, std::move(reason));
        return;
    }
    device_ = opened.st_dev;
    inode_ = opened.st_ino;
    if (loadableSharedObject(file_)) verdict_ = Verdict::Trusted;
}

bool LayerFile::removeExamined() {
    if (verdict_ != Verdict::Trusted || folder_ < 0) return false;
    const std::string name = path_.substr(path_.rfind('/') + 1);
    struct stat named {};
    if (::fstatat(folder_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
    // The folder is one no one else can write to (or sticky): the name cannot change between
    // this look and the removal.
    if (named.st_dev != device_ || named.st_ino != inode_) return false;
    return ::unlinkat(folder_, name.c_str(), 0) == 0;
}

LayerFile::LayerFile(LayerFile&& other) noexcept
    : path_(std::move(other.path_)),
      verdict_(other.verdict_),
      refusal_(std::move(other.refusal_)),
      refusalKind_(other.refusalKind_),
      folder_(std::exchange(other.folder_, -1)),
      file_(std::exchange(other.file_, -1)),
      device_(other.device_),
      inode_(other.inode_) {}

LayerFile& LayerFile::operator=(LayerFile&& other) noexcept {
    if (this == &other) return *this;
    closeIfOpen(folder_);
    closeIfOpen(file_);
    path_ = std::move(other.path_);
    verdict_ = other.verdict_;
    refusal_ = std::move(other.refusal_);
    refusalKind_ = other.refusalKind_;
    folder_ = std::exchange(other.folder_, -1);
    file_ = std::exchange(other.file_, -1);
    device_ = other.device_;
    inode_ = other.inode_;
    return *this;
}

LayerFile::~LayerFile() {
    closeIfOpen(folder_);
    closeIfOpen(file_);
}

}  // namespace tindra::posix
