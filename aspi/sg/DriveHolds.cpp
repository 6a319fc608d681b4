/*
 * Keeps SCSI drives for the program. hold opens a drive's block device exclusively through
 * SgDevices and switches off its media polling, after recording the old value in PollingNotes.
 * giveBack or the destructor undo both steps. Held drives live in held_, keyed by their H:C:T:L
 * text, and each public entry point takes mutex_ before touching held_ or the notes.
 * restoreLeftovers writes back polling values that an earlier run noted but never restored.
 * Problems that do not stop a hold are joined into one text returned with HoldGranted.
 */
#include "DriveHolds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "MountTable.h"
#include "layer/DriveHold.h"

namespace tindra::sg {

namespace {

// Renders the address as host:channel:target:lun, e.g. 1:0:0:0, which is the key held_ uses.
std::string addressText(const ScsiAddress& a) {
    return std::to_string(a.host) + ":" + std::to_string(a.channel) + ":" + std::to_string(a.target) + ":" +
           std::to_string(a.lun);
}

// The first line of a sysfs attribute, at most 32 bytes; empty with errno set when it cannot be read.
std::string readAttribute(const std::filesystem::path& path) {
    // O_NOFOLLOW makes the open fail on a symbolic link at the attribute path instead of reading
    // through it.
    const int file = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0) return {};
    char text[33] = {};
    const ssize_t length = ::read(file, text, sizeof text - 1);
    // errno is saved before close, which may change it, so the caller's strerror reports the
    // read's own failure.
    const int error = errno;
    ::close(file);
    if (length <= 0) {
        // A zero-length read has no errno of its own, so EIO is set for the caller to report.
        errno = length == 0 ? EIO : error;
        return {};
    }
    std::string value(text, static_cast<std::size_t>(length));
    // Keeps only the text before the first newline, so "2000\n" becomes "2000". With no newline,
    // find gives npos and substr keeps the whole value.
    value = value.substr(0, value.find('\n'));
    return value;
}

// 0, or the errno value of the failed write.
int writeAttribute(const std::filesystem::path& path, const std::string& value) {
    const int file = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0) return errno;
    // Success only when every byte of value went out in one write; otherwise the write's errno is
    // returned.
    const int error = ::write(file, value.data(), value.size()) == static_cast<ssize_t>(value.size()) ? 0 : errno;
    ::close(file);
    return error;
}

// Joins notes with "; ", so adding "a" then "b" gives "a; b", with no separator before the first.
void addNote(std::string& notes, const std::string& note) { notes += (notes.empty() ? "" : "; ") + note; }

}  // namespace

DriveHolds::DriveHolds(SgDevices& devices, HoldRoots roots)
    : devices_(devices), roots_(std::move(roots)), notes_(roots_.notesFolder) {}

DriveHolds::~DriveHolds() {
    // Each held drive gets its polling value written back and its descriptor closed. A note whose
    // write-back fails stays for the next start.
    for (auto& [address, held] : held_) release(held);
}

std::filesystem::path DriveHolds::pollingFile(const std::string& disk) const {
    return roots_.sysfsRoot / "block" / disk / "events_poll_msecs";
}

std::vector<std::string> DriveHolds::restoreLeftovers() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    for (const auto& [disk, value] : notes_.leftovers()) {
        // A note is dropped once its value is written back, or when the disk is gone (ENOENT) and
        // there is nothing left to restore. On any other error the note stays for the next start
        // and a line is reported.
        if (const int error = writeAttribute(pollingFile(disk), value); error != 0 && error != ENOENT) {
            lines.push_back("cannot put the media polling of " + disk + " back to " + value + " (" +
                            std::strerror(error) + ")");
            continue;
        }
        notes_.drop(disk);
    }
    return lines;
}

void DriveHolds::turnPollingOff(Held& held, std::string& note) {
    const std::string before = readAttribute(pollingFile(held.disk));
    // Polling is left untouched when its current value cannot be read or is not one isPollValue
    // accepts, since that value could not be put back later.
    if (!isPollValue(before)) {
        note = "the media polling of " + held.disk + " cannot be read (" + std::strerror(errno) + ")";
        return;
    }
    if (before == "0") return;  // already off: nothing to put back
    std::string why;
    // The note is written before polling is switched off, so a run killed between the two steps
    // still leaves the old value recorded. If no note can be kept, polling is still turned off,
    // and only this run can restore it.
    const bool noted = notes_.keep(held.disk, before, why);
    if (const int error = writeAttribute(pollingFile(held.disk), "0"); error != 0) {
        // The write failed, so polling is still on. A kept note would make the next start write a
        // value back for nothing, so it is removed.
        if (noted) notes_.drop(held.disk);
        note = "the media polling of " + held.disk + " stays on (" + std::strerror(error) + ")";
        return;
    }
    // pollingBefore is set only after a successful write; this is what tells release there is a
    // value to restore.
    held.pollingBefore = before;
    if (!noted) note = "the media polling of " + held.disk + " is off but not noted for a later start: " + why;
}

DriveHoldAnswer DriveHolds::hold(const ScsiDevice& device) {
    std::lock_guard lock(mutex_);
    const std::string address = addressText(device.address);
    // A second hold of an already held address is granted with no further action. Holds are not
    // counted, so one giveBack releases the drive.
    if (held_.count(address) != 0) return {aspi::HoldGranted, ""};
    // Without a block device there is nothing to open or poll. The hold is granted without an
    // entry in held_, so a later giveBack finds nothing.
    if (device.blockName.empty()) {
        return {aspi::HoldGranted, "SCSI device " + address +
                                       " has no block device: mounts and other programs are not kept off it and "
                                       "its media polling stays as it is"};
    }
    Held held;
    held.disk = device.blockName;
    const std::string path = (roots_.devRoot / held.disk).string();
    int error = 0;
    held.descriptor = devices_.openExclusive(path, error);
    std::string notes;
    // EBUSY from the exclusive open means another holder has the device. The dev attribute gives
    // its major:minor, so the mount table can tell a mount from another exclusive opener.
    if (held.descriptor < 0 && error == EBUSY) {
        const std::string majorMinor = readAttribute(roots_.sysfsRoot / "block" / held.disk / "dev");
        const auto mountPoint = majorMinor.empty() ? std::nullopt : mountPointOf(roots_.mountInfo, majorMinor);
        if (mountPoint) return {aspi::HoldRefused, path + " is mounted on " + *mountPoint};
        return {aspi::HoldRefused, path + " is held open exclusively by another program"};
    }
    // Any other open failure still grants the hold and still switches polling off; the note says
    // the drive is not kept from others.
    if (held.descriptor < 0) {
        addNote(notes, "cannot open " + path + " for this program alone (" + std::strerror(error) +
                           "): mounts and other programs are not kept off it");
    }
    std::string pollingNote;
    turnPollingOff(held, pollingNote);
    if (!pollingNote.empty()) addNote(notes, pollingNote);
    // The entry is recorded even when the open failed (descriptor -1), so giveBack still restores
    // polling.
    held_.emplace(address, std::move(held));
    return {aspi::HoldGranted, notes};
}

std::string DriveHolds::release(Held& held) {
    std::string note;
    if (held.pollingBefore) {
        if (const int error = writeAttribute(pollingFile(held.disk), *held.pollingBefore); error != 0) {
            // The note stays: the next start tries again.
            note = "cannot put the media polling of " + held.disk + " back to " + *held.pollingBefore + " (" +
                   std::strerror(error) + ")";
        } else {
            notes_.drop(held.disk);
        }
        // Resetting pollingBefore here and the descriptor below makes a second release of the same
        // Held do nothing.
        held.pollingBefore.reset();
    }
    if (held.descriptor >= 0) devices_.closeDevice(held.descriptor);
    held.descriptor = -1;
    return note;
}

DriveHoldAnswer DriveHolds::giveBack(const ScsiDevice& device) {
    std::lock_guard lock(mutex_);
    const auto found = held_.find(addressText(device.address));
    // Giving back a drive that is not held is granted silently; this covers drives granted without
    // a block device.
    if (found == held_.end()) return {aspi::HoldGranted, ""};
    const std::string note = release(found->second);
    held_.erase(found);
    return {aspi::HoldGranted, note};
}

}  // namespace tindra::sg
