// The texts of the program's message boxes, exactly as the user sees them.
#pragma once

namespace tindra {

inline constexpr char MessageCaption[] = "Tindra";
inline constexpr char RestartCaption[] = "Tindra ";
inline constexpr char TimeOutCaption[] = "OK";

inline constexpr char MessageError911[] = "Error 911!\nPlease contact your vendor!";
inline constexpr char MessageError972[] = "Error 972!!!\nPlease contact your vendor immediately!";
inline constexpr char MessageTimeOut[] = "Time Out";

inline constexpr char MessageNoDevice[] =
    "You don't have administrator right to process.\n or No device is recognized!";
inline constexpr char MessageAdministrator[] =
    "User is required to have Administrator rights in order to execute the firmware flash utility "
    "successfully.";
inline constexpr char MessageNoVendorCommands[] = "NOT support Norlo vendor-unique command!";

inline constexpr char MessageDeviceDoesNotMatch[] = "The device does not match with this FW !!! ";
inline constexpr char MessagePageLetterMismatch[] = "FW does not match with device !!";
inline constexpr char MessageLineMismatch[] =
    "FW does not match with device or does not select proper update FW !!";
inline constexpr char MessageOlderImage[] = "The FW is older than previous one. Do you want to continue?";
inline constexpr char MessageSameImage[] = "The FW is the same as previous one. Do you want to continue?";
inline constexpr char MessageFlashMayError[] =
    "Flash may error, please close this window and restart your system!";

inline constexpr char MessageChecksumError[] = "Checksum error!";
inline constexpr char MessageError978[] = "Error 978!\nPlease contact your vendor!";
inline constexpr char MessageError979[] = "Error 979!\nPlease contact your vendor!";
inline constexpr char MessageWriteBuffer911[] = "Write buffer command error Error 911!\nPlease contact your vendor!";
inline constexpr char MessageWriteBuffer912[] = "Write buffer command error Error 912!\nPlease contact your vendor!";
inline constexpr char MessageWriteBuffer913[] = "Write buffer command error Error 913!\nPlease contact your vendor!";

// After the reload the drive still reports the revision it had (%1), not the update's (%2).
inline constexpr char MessageRevisionUnchanged[] = "The drive still reports %1.\nThe update to %2 did not take effect!";
// After the reload the drive reports a revision (%1) that is neither its old one nor the update's (%2).
inline constexpr char MessageRevisionUnexpected[] =
    "The drive reports %1 instead of %2.\nFlash may error, please contact your vendor immediately!";
// The folder of the update record (%1) cannot be written.
inline constexpr char MessageRecordUnwritable[] =
    "The update record cannot be written in %1.\nThe update goes on without it.";
// This system offers the update record no folder it can trust.
inline constexpr char MessageRecordPlaceless[] =
    "The update record has no folder it can be written in.\nThe update goes on without it.";
// The drive layer could not keep the drive to this program (%1: who has it).
inline constexpr char MessageDriveInUse[] =
    "The drive is in use: %1.\nUnmount it or close the program that uses it, then start the update again. "
    "Nothing was written to the drive.";
// The next start's notice: one paragraph per update that did not finish, then what to do.
inline constexpr char MessageUnfinishedUpdate[] =
    "The update of drive %1 (%2) from %3 to %4, started %5, did not finish: %6.";
// An update that did not finish, whose drive now reports the revision it was installing (%4, again
// as %7: each mark is filled in once).
inline constexpr char MessageUnfinishedUpdateTookEffect[] =
    "The update of drive %1 (%2) from %3 to %4, started %5, did not finish: %6. The drive now reports %7: the "
    "update took effect.";
inline constexpr char MessageUnfinishedAdvice[] =
    "Run the update again. A drive that comes up in its boot state is queued without checks and flashed.";

// The run cannot read the drive's identity: no decision may use another drive's.
inline constexpr char MessageIdentityUnanswered[] =
    "The drive does not answer INQUIRY.\nNothing was written to the drive.";
// A drive in boot state that names another model of the program's lists (%1) than the firmware's (%2).
inline constexpr char MessageBootStateOtherModel[] =
    "The drive in boot state is a %1, not a %2.\nNothing was written to the drive.";
// The package holds no section for drive %1 with key %2: the scan ends there.
inline constexpr char MessageNoSectionForDrive[] =
    "The firmware holds no section for drive %1 (key %2).\nNothing was updated.";

inline constexpr char MessageUpdateSuccessful[] =
    "Update Successful.\nPlease re-boot your computer and that all unsaved data should be saved before "
    "rebooting the system.";

}  // namespace tindra
