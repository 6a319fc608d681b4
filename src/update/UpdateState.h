// Results of the drive scan and the state of the update run.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "drive/DriveState.h"
#include "update/DriveIdentity.h"
#include "update/DriveReport.h"
#include "update/RunRules.h"
#include "update/RunStop.h"
#include "update/UpdateRecord.h"

namespace tindra {

struct UpdateState {
    // DeviceTable indices in the order the scan queued them; the run takes the last one first.
    std::array<std::uint8_t, DeviceTableSize> UpdateQueue{};
    std::uint8_t UpdateQueueCount = 0;
    // At least one drive showed boot or safe state; DriveInBootState says which.
    std::uint8_t BootStateFlag = 0;
    // Per DeviceTable entry, 1 when that drive showed boot or safe state in the listing pass: its
    // update skips the checks that a drive in that state cannot answer.
    std::array<std::uint8_t, DeviceTableSize> DriveInBootState{};
    // Per DeviceTable entry, INQUIRY bytes 8..35 (vendor, product, revision) of the listing pass;
    // zeros when the drive did not answer.
    std::array<std::array<std::uint8_t, InquiryIdentityLength>, DeviceTableSize> ListedIdentity{};
    std::array<std::uint8_t, 2> ImageRevisionLetters{};
    std::uint8_t ImageVersion = 0;
    // Per DeviceTable entry, the version of what that drive would get (the plain image's, or the
    // section matching its key), as the scan found it: the run judges each drive by its own.
    std::array<std::uint8_t, DeviceTableSize> PlannedImageVersion{};
    // Per DeviceTable entry, the key field a damaged page gets once the drive is to be updated: the
    // scan writes it at once for a drive planned for an update, and leaves it to the run's page
    // adjustment for a drive a person or a rule must agree to first.
    std::array<std::optional<KeyField>, DeviceTableSize> PendingKeyRepair{};
    std::array<std::uint8_t, 2> DriveRevisionLetters{};
    std::uint8_t DriveVariantDigit = 0;
    std::uint8_t DriveVersion = 0;
    std::uint8_t SecondRegionOnly = 0;

    // The current drive's revision (INQUIRY bytes 32..35) before its update, the revision its
    // update installs, and whether a block written to it held the image's revision text; without
    // that the drive cannot be expected to report the new revision.
    std::array<std::uint8_t, 4> RevisionBefore{};
    std::array<std::uint8_t, 4> InstalledRevision{};
    bool RevisionWritten = false;
    UpdateRecordState record;
    // Per DeviceTable entry: what the scan found and what the run did, for the check's report and
    // the unattended run's result.
    std::array<DriveReport, DeviceTableSize> Reports{};

    // What the start asked of the run.
    RunRules rules;
    // The scan found a drive to update, the Update button is live and the user agreed to go on:
    // the run may start.
    bool UpdateOffered = false;
    // The stop that ended the scan or the run early; none when it ran to its end.
    std::optional<RunStop> Stop;
    // The notice of unfinished earlier updates the scan showed; empty when there was none.
    std::string UnfinishedNotice;
};

}  // namespace tindra
