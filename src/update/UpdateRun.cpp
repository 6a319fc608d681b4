// The update run behind the Update button: for each queued drive, the last queued first, adjust
// configuration page 7, check the firmware line and version, upload, wait for the reload and show
// the drive's new identity; then completion.
#include "update/UpdateRun.h"

#include <algorithm>
#include <cstdint>

#include "Program.h"
#include "drive/Command.h"
#include "drive/RequestOutcome.h"
#include "shell/FormDesign.h"
#include "shell/Main.h"
#include "shell/Messages.h"
#include "update/Completion.h"
#include "update/DriveIdentity.h"
#include "update/ModelLists.h"
#include "update/PowerCheck.h"
#include "update/RunProtection.h"
#include "update/UpdateEngine.h"
#include "update/UploadProcedures.h"

namespace tindra {

namespace {

constexpr std::uint8_t SenseKeyUnitAttention = 6;
constexpr int InquiryRetries = 3;

bool validPageLetter(std::uint8_t letter) {
    constexpr char accepted[] = {'O', 'o', 'S', 's', 'P', 'p'};
    return std::find(std::begin(accepted), std::end(accepted), static_cast<char>(letter)) != std::end(accepted);
}

// Takes the last queued drive and makes it current through the drive list.
void selectNextDrive(Program& program) {
    UpdateState& update = program.update;
    TForm1& form = *program.Form1;
    form.setProgressEnabled(true);
    const std::uint8_t entry = update.UpdateQueue[--update.UpdateQueueCount];
    // A drive that did not answer the listing inquiry has no entry: the queue entry itself is current.
    program.drive.CurrentDrive = form.selectDrive(entry) ? form.selectedDrive().value_or(entry) : entry;
}

// Page 7 bytes 7, 6 and 5 from the build profile. A page that could not be read is never written
// back. False when the run was stopped.
bool adjustConfigPage(Program& program) {
    auto& buffer = program.drive.TransferBuffer;
    const FirmwareSlot& slot = *program.package.slot;

    if (slot.pageLetter != 0) {
        if (readConfigPage(program, ConfigPageNumber)) {
            buffer[PageLetterByte] = slot.pageLetter;
            writeConfigPage(program, ConfigPageLength, ConfigPageNumber);
        }
    } else if (readConfigPage(program, ConfigPageNumber) && !validPageLetter(buffer[PageLetterByte])) {
        fatalStop(program, notice(MessagePageLetterMismatch), CloseBox::PutBack);
        return false;
    }

    if (readConfigPage(program, ConfigPageNumber)) {
        if (slot.pageByte6 != 0 && slot.pageByte6 != buffer[PageByte6]) buffer[PageByte6] = slot.pageByte6;
        if (slot.pageByte5 != 0 && slot.pageByte5 != buffer[PageByte5]) buffer[PageByte5] = slot.pageByte5;
        writeConfigPage(program, ConfigPageLength, ConfigPageNumber);
    }
    return true;
}

void rereadIdentity(Program& program) {
    if (!inquiry(program, InquiryLength)) return;
    const auto& buffer = program.drive.TransferBuffer;
    program.update.DriveRevisionLetters = {buffer[InquiryRevisionOffset], buffer[InquiryRevisionOffset + 1]};
    program.update.DriveVersion = inquiryVersion(buffer);
}

// The firmware line must match; a downgrade or a re-flash of the same version needs a Yes.
bool checkIdentity(Program& program) {
    const UpdateState& update = program.update;
    if (!isFirstLetterExempt(targetModel(program.package)) &&
        update.ImageRevisionLetters[0] != update.DriveRevisionLetters[0]) {
        fatalStop(program, notice(MessageLineMismatch), CloseBox::PutBack);
        return false;
    }
    if (update.ImageRevisionLetters[1] != update.DriveRevisionLetters[1]) return true;

    const char* question = nullptr;
    if (update.ImageVersion < update.DriveVersion) question = MessageOlderImage;
    if (update.ImageVersion == update.DriveVersion) question = MessageSameImage;
    if (question == nullptr) return true;

    const MessageAnswer answer = program.ui.showMessage(
        {question, MessageCaption, MessageIcon::Information, MessageButtons::YesNo});
    if (answer == MessageAnswer::Yes) return true;
    fatalStop(program, std::nullopt, CloseBox::PutBack);
    return false;
}

// The drive is back: its list entry shows what it reports now. False when it does not answer.
bool showNewIdentity(Program& program) {
    DriveState& drive = program.drive;
    TForm1& form = *program.Form1;
    if (inquiry(program, InquiryLength)) {
        form.replaceDriveEntry(drive.CurrentDrive, inquiryIdentityText(drive.TransferBuffer));
        form.selectDrive(drive.CurrentDrive);
        form.focusDriveList();
        return true;
    }
    sleepWithMessages(program, 1000);
    for (int retry = 0; retry < InquiryRetries; ++retry) {
        if (inquiry(program, InquiryLength)) return true;
    }
    failureStop(program, plainMessage(MessageFlashMayError), CloseBox::PutBack);
    return false;
}

// Steps 4 to 8 for one drive. False when the run was stopped.
bool updateOneDrive(Program& program) {
    selectNextDrive(program);
    const bool bootState = program.update.BootStateFlag != 0;
    if (!bootState && !adjustConfigPage(program)) return false;
    rereadIdentity(program);
    if (!bootState && !checkIdentity(program)) return false;

    if (!uploadFirmware(program)) return false;
    if (!waitForReload(program)) return false;

    TForm1& form = *program.Form1;
    form.setProgressPosition(form.ProgressBar1.max);
    form.setStatusText(StatusUpdateSuccessful);
    return showNewIdentity(program);
}

}  // namespace

MessageBoxRequest plainMessage(const char* text) {
    return {text, std::nullopt, MessageIcon::None, MessageButtons::Ok};
}

MessageBoxRequest notice(const char* text) {
    return {text, MessageCaption, MessageIcon::Information, MessageButtons::Ok};
}

void fatalStop(Program& program, const std::optional<MessageBoxRequest>& message, CloseBox closeBox) {
    if (message) program.ui.showMessage(*message);
    if (closeBox == CloseBox::PutBack) unlockCloseButton(program);
    quitApplication(program);
}

void failureStop(Program& program, const MessageBoxRequest& message, CloseBox closeBox) {
    recordFailure(program);
    fatalStop(program, message, closeBox);
}

bool waitForReload(Program& program) {
    sleepWithMessages(program, 5000);
    program.drive.LongCommandFlag = 0;
    TForm1& form = *program.Form1;
    form.setProgressPosition(form.ProgressBar1.max * 4 / 5);

    // Ready, or any answer but UNIT ATTENTION or NOT READY with ASC 04h (on its way to ready),
    // ends the wait; the drive gets about two minutes. A real drive reports the unit attention
    // once and then "becoming ready" until it is, so a wait that ended there would send the next
    // command to a drive that is not up yet. No medium (02/3A) is as ready as an empty drive gets.
    // A drive that is gone ends the wait too, whatever the sense bytes of its last answer said.
    constexpr std::uint8_t senseKeyNotReady = 2;
    constexpr std::uint8_t ascNotReadyYet = 0x04;
    const auto stillReloading = [&drive = program.drive] {
        const auto& sense = drive.SenseData;
        if (endedWithoutDevice(drive.DriveRequest)) return false;
        return sense[2] == SenseKeyUnitAttention || (sense[2] == senseKeyNotReady && sense[12] == ascNotReadyYet);
    };
    const std::uint64_t start = program.system.tickMs();
    while (!testUnitReady(program) && stillReloading()) {
        if (program.system.tickMs() - start >= ReloadWaitLimitMs) {
            failureStop(program, plainMessage(MessageFlashMayError), CloseBox::PutBack);
            return false;
        }
    }
    return true;
}

void updateRun(Program& program) {
    TForm1& form = *program.Form1;
    form.setFlashEnabled(false);
    form.setExitEnabled(false);
    lockCloseButton(program);

    if (program.update.UpdateQueueCount == 0) {
        program.ui.showMessage(plainMessage(MessageDeviceDoesNotMatch));
        quitApplication(program);
        return;
    }

    if (!powerAllowsUpdate(program)) return;
    // Held from here until the last drive is done, or until a stop has ended the run.
    RunProtection protection(program);
    const std::uint8_t drives = program.update.UpdateQueueCount;
    for (std::uint8_t done = 0; done < drives; ++done) {
        if (!updateOneDrive(program)) return;
    }
    // The drives are done: nothing holds the machine up while the restart question waits.
    protection.release();
    completeUpdate(program);
}

}  // namespace tindra
