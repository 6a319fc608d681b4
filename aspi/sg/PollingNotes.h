// The notes that let a later start put back the media polling of a drive this layer turned off:
// a run that is killed while it holds a drive cannot put the value back itself. One file per disk
// ("sr0"), holding the value the disk had, in a folder only the program's user may write (the
// program runs as root, and a folder others can write would let them choose what is written into
// sysfs). The folder lives below /run, which a restart empties when the kernel forgets the value too.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tindra::sg {

class PollingNotes {
public:
    explicit PollingNotes(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Keeps `value` for `disk`; false with `why` set when no note can be kept.
    bool keep(const std::string& disk, const std::string& value, std::string& why);
    // Removes the note of `disk`, if there is one.
    void drop(const std::string& disk);
    // Every note left behind: the disk and its value, both checked (a disk name "srN", a value the
    // kernel takes). Notes that fail the checks are removed.
    std::vector<std::pair<std::string, std::string>> leftovers();

private:
    // The folder opened without following a link, created when missing, checked: owned by this
    // user, written by nobody else. -1 with `why` set otherwise.
    int openFolder(bool create, std::string& why);

    std::filesystem::path folder_;
};

// "sr0", "sr12": the names the sr driver gives its disks.
bool isDiskName(const std::string& name);
// A value events_poll_msecs takes: -1 (the system's default) or a number of milliseconds.
bool isPollValue(const std::string& value);

}  // namespace tindra::sg
