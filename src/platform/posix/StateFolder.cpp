/*
 * Opens a folder once, vets what the descriptor refers to, and hands it out as a TrustedFolder
 * whose opens and renames work relative to that descriptor. openTrustedFolder opens without
 * following a link, fstats the result and asks distrustFolder for a reason to refuse; only when
 * there is none does a DescriptorFolder take ownership of the descriptor, closing it on
 * destruction. openFile and replace accept bare names only, so neither leaves the vetted folder.
 */
#include "platform/posix/StateFolder.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/StdioTextFile.h"
#include "platform/posix/CheckedStream.h"
#include "text/PrintableText.h"

namespace tindra::posix {

namespace {

class DescriptorFolder final : public TrustedFolder {
public:
    DescriptorFolder(int descriptor, std::string path) : descriptor_(descriptor), path_(std::move(path)) {}
    ~DescriptorFolder() override { ::close(descriptor_); }
    DescriptorFolder(const DescriptorFolder&) = delete;
    DescriptorFolder& operator=(const DescriptorFolder&) = delete;

    // Builds the name for messages only; the file itself is reached through the descriptor, not
    // this path.
    std::string pathOf(const std::string& name) override {
        return !path_.empty() && path_.back() == '/' ? path_ + name : path_ + "/" + name;
    }

    std::unique_ptr<TextFile> openFile(const std::string& name, const std::string& mode,
                                       FileReaders readers) override {
        // Names in this folder only: a path would leave it.
        if (name.empty() || name.find('/') != std::string::npos) return nullptr;
        std::string refusal;
        auto file = StdioTextFile::openWith(mode, refusal, [&](const StreamMode& wanted, std::string& why) {
            return openCheckedStreamAt(descriptor_, name, mode, wanted, readers, why);
        });
        // A non-empty refusal is reported on stderr; the caller still gets whatever openWith
        // returned.
        if (!refusal.empty()) {
            std::fprintf(stderr, "tindra: %s is not written: %s.\n", printableAscii(pathOf(name)).c_str(), refusal.c_str());
        }
        return file;
    }

    bool replace(const std::string& fromName, const std::string& toName) override {
        // As in openFile, a slash in either name would let renameat reach outside the held folder.
        if (fromName.find('/') != std::string::npos || toName.find('/') != std::string::npos) return false;
        return ::renameat(descriptor_, fromName.c_str(), descriptor_, toName.c_str()) == 0;
    }

private:
    int descriptor_;
    std::string path_;
};

std::string distrustFolder(const struct stat& folder) {
    if (!S_ISDIR(folder.st_mode)) return "it is not a folder";
    if (!trustedOwner(folder.st_uid)) return "it is owned by another user (uid " + std::to_string(folder.st_uid) + ")";
    if ((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "it is writable by its group or by others";
    return {};
}

}  // namespace

std::unique_ptr<TrustedFolder> openTrustedFolder(const std::string& path, std::string& refusal) {
    // Cleared first, so a nullptr with an empty refusal means the folder could not be opened for a
    // reason not named here.
    refusal.clear();
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        // With O_DIRECTORY a link may fail as ENOTDIR: the reason is read from the name, for the
        // message only.
        struct stat named {};
        // ELOOP is what O_NOFOLLOW gives for a final symbolic link; lstat only words the message
        // and decides nothing.
        if (errno == ELOOP || (errno == ENOTDIR && ::lstat(path.c_str(), &named) == 0 && S_ISLNK(named.st_mode))) {
            refusal = "it is a symbolic link";
        } else if (errno == ENOTDIR) {
            refusal = "it is not a folder";
        }
        return nullptr;
    }
    struct stat opened {};
    if (::fstat(descriptor, &opened) != 0) {
        ::close(descriptor);
        return nullptr;
    }
    refusal = distrustFolder(opened);
    if (!refusal.empty()) {
        ::close(descriptor);
        return nullptr;
    }
    return std::make_unique<DescriptorFolder>(descriptor, path);
}

}  // namespace tindra::posix
