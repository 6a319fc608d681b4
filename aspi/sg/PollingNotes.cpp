/*
 * Keeps one small file per sr disk in a private folder, each holding the polling value to restore.
 * keep writes the value to disk.new, syncs it and renames it over the note, and drop unlinks the
 * note. leftovers returns every note whose name and content pass isDiskName and isPollValue, and
 * deletes the rest. Each call opens the folder afresh through openPrivateFolder and closes it
 * before returning, so no descriptor is held between calls.
 */
#include "PollingNotes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/PrivateFolder.h"

namespace tindra::sg {

namespace {

constexpr std::size_t MaxNoteSize = 16;

// False for an empty tail, so allDigits("sr", 2) rejects a bare "sr".
bool allDigits(const std::string& text, std::size_t from) {
    if (from >= text.size()) return false;
    for (std::size_t at = from; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9') return false;
    }
    return true;
}

std::string readNote(int folder, const std::string& name) {
    const int file = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) return {};
    struct stat status {};
    char text[MaxNoteSize + 1] = {};
    ssize_t length = -1;
    // Only regular files are read. Reading one byte past the limit tells a note of exactly 16
    // bytes from a longer one, which is then rejected rather than cut short.
    if (::fstat(file, &status) == 0 && S_ISREG(status.st_mode)) length = ::read(file, text, MaxNoteSize + 1);
    ::close(file);
    if (length <= 0 || static_cast<std::size_t>(length) > MaxNoteSize) return {};
    std::string value(text, static_cast<std::size_t>(length));
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

}  // namespace

// "sr12" passes: at most six characters, the prefix sr, and at least one digit after it. "sr" and
// "sr1a" fail.
bool isDiskName(const std::string& name) { return name.size() <= 6 && name.rfind("sr", 0) == 0 && allDigits(name, 2); }

bool isPollValue(const std::string& value) {
    // -1, or one to ten digits: "2000" passes, while "-5" and "" fail.
    return value == "-1" || (value.size() <= 10 && allDigits(value, 0));
}

int PollingNotes::openFolder(bool create, std::string& why) {
    return posix::openPrivateFolder(folder_.string(), create, 0700, why);
}

bool PollingNotes::keep(const std::string& disk, const std::string& value, std::string& why) {
    if (!isDiskName(disk) || !isPollValue(value)) {
        why = "unexpected disk name or value";
        return false;
    }
    const int folder = openFolder(true, why);
    if (folder < 0) return false;
    const std::string temporary = disk + ".new";
    ::unlinkat(folder, temporary.c_str(), 0);
    const int file = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool kept = false;
    if (file >= 0) {
        const std::string line = value + "\n";
        // fsync comes before the rename, so the note that appears under the disk's name already
        // has its content on storage.
        kept = ::write(file, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(file) == 0;
        ::close(file);
        // A whole note or none: the rename replaces any older one at once.
        kept = kept && ::renameat(folder, temporary.c_str(), folder, disk.c_str()) == 0;
    }
    if (!kept) {
        why = "cannot write a note in " + folder_.string() + " (" + std::strerror(errno) + ")";
        ::unlinkat(folder, temporary.c_str(), 0);
    }
    ::close(folder);
    return kept;
}

void PollingNotes::drop(const std::string& disk) {
    if (!isDiskName(disk)) return;
    std::string why;
    const int folder = openFolder(false, why);
    if (folder < 0) return;
    ::unlinkat(folder, disk.c_str(), 0);
    ::close(folder);
}

std::vector<std::pair<std::string, std::string>> PollingNotes::leftovers() {
    std::vector<std::pair<std::string, std::string>> found;
    std::string why;
    const int folder = openFolder(false, why);
    if (folder < 0) return found;
    const int listing = ::dup(folder);
    // The listing uses a duplicate descriptor because closedir closes the one it was given, while
    // folder is still needed for readNote and unlinkat.
    DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (entries == nullptr && listing >= 0) ::close(listing);
    // Names are collected first, so nothing is unlinked while readdir is still walking the
    // directory.
    std::vector<std::string> names;
    while (entries != nullptr) {
        const dirent* entry = ::readdir(entries);
        if (entry == nullptr) break;
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    if (entries != nullptr) ::closedir(entries);
    for (const std::string& name : names) {
        // A name that is not a disk name gets an empty value, which fails isPollValue and is
        // unlinked.
        const std::string value = isDiskName(name) ? readNote(folder, name) : std::string();
        if (isPollValue(value)) {
            found.emplace_back(name, value);
        } else {
            // Files only: the program keeps its single-copy lock in a folder of its own here.
            ::unlinkat(folder, name.c_str(), 0);
        }
    }
    ::close(folder);
    return found;
}

}  // namespace tindra::sg
