// The texts of the program's message boxes, exactly as the user sees them.
#pragma once

namespace tindra {

// MessageBoxes.h puts this caption on every notice and question box.
inline constexpr char MessageCaption[] = "Tindra";
// Differs from MessageCaption only by its trailing blank, which is part of the caption the user
// sees.
inline constexpr char RestartCaption[] = "Tindra ";
inline constexpr char TimeOutCaption[] = "OK";

// A '\n' breaks a box's text into lines: the error number shows on the first line and the request
// on the second.
inline constexpr char MessageError911[] = "Error 911!\nPlease contact your vendor!";
inline constexpr char MessageError972[] = "Error 972!!!\nPlease contact your vendor immediately!";
inline constexpr char MessageTimeOut[] = "Time Out";

// The blank after the '\n' begins the second line as the user sees it.
inline constexpr char MessageNoDevice[] =
    "You don't have administrator right to process.\n or No device is recognized!";
inline constexpr char MessageAdministrator[] =
    "User is required to have Administrator rights in order to execute the firmware flash utility "
    "successfully.";
inline constexpr char MessageNoVendorCommands[] = "NOT support Norlo vendor-unique command!";

// The trailing blank is part of the shown text. Three separate texts report a mismatch between
// drive and image, each worded differently.
inline constexpr char MessageDeviceDoesNotMatch[] = "The device does not match with this FW !!! ";
inline constexpr char MessagePageLetterMismatch[] = "FW does not match with device !!";
inline constexpr char MessageLineMismatch[] =
    "FW does not match with device or does not select proper update FW !!";
// Worded as yes/no questions, so they fit the question box of MessageBoxes.h with its Yes and No
// buttons.
inline constexpr char MessageOlderImage[] = "The FW is older than previous one. Do you want to continue?";
inline constexpr char MessageSameImage[] = "The FW is the same as previous one. Do you want to continue?";
inline constexpr char MessageFlashMayError[] =
    "Flash may error, please close this window and restart your system!";

inline constexpr char MessageChecksumError[] = "Checksum error!";
inline constexpr char MessageError978[] = "Error 978!\nPlease contact your vendor!";
inline constexpr char MessageError979[] = "Error 979!\nPlease contact your vendor!";
// These three texts share one prefix and differ only in the error number.
inline constexpr char MessageWriteBuffer911[] = "Write buffer command error Error 911!\nPlease contact your vendor!";
inline constexpr char MessageWriteBuffer912[] = "Write buffer command error Error 912!\nPlease contact your vendor!";
inline constexpr char MessageWriteBuffer913[] = "Write buffer command error Error 913!\nPlease contact your vendor!";

// Two literals that the compiler joins into one text; the '\n' puts the reboot request on its own
// line.
inline constexpr char MessageUpdateSuccessful[] =
    "Update Successful.\nPlease re-boot your computer and that all unsaved data should be saved before "
    "rebooting the system.";

}  // namespace tindra
