// What the layer does to keep a drive to the program while its firmware is replaced:
//  - its block device (/dev/srN) is opened with O_EXCL and kept open, so no mount and no other
//    exclusive opener gets it (plain opens still do: the kernel offers nothing against them);
//  - the kernel's media polling of its disk (events_poll_msecs) is turned off, with a note so that
//    a later start puts the old value back when this run is killed, and put back at the give-back.
// A drive mounted or held exclusively by someone else is refused. What cannot be done on this
// system (no block device, no right to change the polling, no folder for the notes) is told back
// as a note and the hold goes on without it.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "PollingNotes.h"
#include "ScsiTopology.h"
#include "SgDevices.h"
#include "layer/Aspi.h"

namespace tindra::sg {

struct HoldRoots {
    std::filesystem::path sysfsRoot = "/sys";
    std::filesystem::path devRoot = "/dev";
    std::filesystem::path mountInfo = "/proc/self/mountinfo";
    std::filesystem::path notesFolder = "/run/tindra";
};

class DriveHolds {
public:
    DriveHolds(SgDevices& devices, HoldRoots roots);
    // Gives back every drive still held.
    ~DriveHolds();
    DriveHolds(const DriveHolds&) = delete;
    DriveHolds& operator=(const DriveHolds&) = delete;

    // Puts back the polling values an earlier run left noted; the lines say what could not be.
    std::vector<std::string> restoreLeftovers();

    // The answer for the hold entry point (codes of drive/DriveHold.h).
    DriveHoldAnswer hold(const ScsiDevice& device);
    DriveHoldAnswer giveBack(const ScsiDevice& device);

private:
    struct Held {
        std::string disk;
        int descriptor = -1;
        std::optional<std::string> pollingBefore;  // set while this layer has the polling off
    };

    std::filesystem::path pollingFile(const std::string& disk) const;
    // Turns the polling of `held.disk` off; the note says why not, when it stays on.
    void turnPollingOff(Held& held, std::string& note);
    std::string release(Held& held);

    SgDevices& devices_;
    HoldRoots roots_;
    PollingNotes notes_;
    std::mutex mutex_;
    std::map<std::string, Held> held_;  // by "H:C:T:L"
};

}  // namespace tindra::sg
