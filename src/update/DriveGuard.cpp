/*
 * Takes and gives back the drive layer's hold on the current DeviceTable entry. The held entry is
 * kept in HeldDrive, so the release reaches the same drive even after CurrentDrive has moved. Each
 * answer the layer gives is logged to the record.
 */
#include "update/DriveGuard.h"

#include "Program.h"
#include "layer/DriveHold.h"
#include "text/MessageBoxes.h"
#include "text/Messages.h"
#include "text/PrintableText.h"

namespace tindra {

StepStop holdCurrentDrive(Program& program) {
    DriveState& drive = program.drive;
    // Without a layer, or with an index past the table, there is nothing to hold and the run goes
    // on.
    if (!drive.AspiLibrary || drive.CurrentDrive >= DeviceTableSize) return std::nullopt;
    const std::uint32_t entry = drive.DeviceTable[drive.CurrentDrive];
    const auto answer = drive.AspiLibrary->holdDrive(tableAdapter(entry), tableTarget(entry), 0, true);
    if (!answer) return std::nullopt;
    program.record.driveHold(tableAdapter(entry), tableTarget(entry), true, *answer);
    if (answer->code == aspi::HoldGranted) {
        drive.HeldDrive = entry;
        return std::nullopt;
    }
    if (answer->code != aspi::HoldRefused) return std::nullopt;  // a drive the layer does not know
    // A refusal without a reason still says what happened.
    const std::string reason = answer->text.empty() ? std::string("another program keeps it") : answer->text;
    return failureStop(plainMessage(fillIn(MessageDriveInUse, {printableAscii(reason)})), CloseBox::PutBack);
}

void releaseHeldDrive(Program& program) {
    DriveState& drive = program.drive;
    if (!drive.HeldDrive) return;
    const std::uint32_t entry = *drive.HeldDrive;
    // Cleared first, so the hold is forgotten even when the layer is already gone.
    drive.HeldDrive.reset();
    if (!drive.AspiLibrary) return;  // unloading the layer gave it back
    const auto answer = drive.AspiLibrary->holdDrive(tableAdapter(entry), tableTarget(entry), 0, false);
    if (answer) program.record.driveHold(tableAdapter(entry), tableTarget(entry), false, *answer);
}

}  // namespace tindra
