// The update run behind the Update button: for each queued drive, the last queued first, adjust
// configuration page 7, check the firmware line and version, upload, wait for the reload, show the
// drive's new identity and check that it reports the installed revision; then completion. Each
// drive's steps go to the update record.
#include "update/UpdateRun.h"

#include <algorithm>
#include <cstdint>

#include "Program.h"
#include "drive/Command.h"
#include "drive/RequestOutcome.h"
#include "shell/FormDesign.h"
#include "shell/MessageBoxes.h"
#include "shell/Messages.h"
#include "shell/Routines.h"
#include "update/Completion.h"
#include "update/DriveGuard.h"
#include "update/DriveIdentity.h"
#include "update/ModelLists.h"
#include "update/PowerCheck.h"
#include "update/RevisionCheck.h"
#include "update/RunProtection.h"
#include "update/UpdateEngine.h"
#include "update/UpdateRecord.h"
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
    std::copy_n(buffer.begin() + InquiryRevisionOffset, 4, program.update.RevisionBefore.begin());
    program.update.DriveRevisionLetters = {buffer[InquiryRevisionOffset], buffer[InquiryRevisionOffset + 1]};
    program.update.DriveVersion = inquiryVersion(buffer);
}

enum class DriveStep { Done, Skipped, Stopped };

DriveReport& currentReport(Program& program) {
    return program.update.Reports[program.drive.CurrentDrive % DeviceTableSize];
}

// The firmware line must match; a downgrade or a re-flash of the same version needs a Yes. In the
// unattended run the No comes from a rule, and only this drive is skipped.
DriveStep checkIdentity(Program& program) {
    const UpdateState& update = program.update;
    if (!isFirstLetterExempt(targetModel(program.package)) &&
        update.ImageRevisionLetters[0] != update.DriveRevisionLetters[0]) {
        fatalStop(program, notice(MessageLineMismatch), CloseBox::PutBack);
        return DriveStep::Stopped;
    }
    const DrivePlan plan = versionPlan(update.ImageRevisionLetters[1], update.DriveRevisionLetters[1],
                                       update.ImageVersion, update.DriveVersion);
    if (plan == DrivePlan::Update) return DriveStep::Done;

    const char* asked = plan == DrivePlan::AskOlder ? MessageOlderImage : MessageSameImage;
    const MessageAnswer answer = program.ui.showMessage(question(asked));
    if (answer == MessageAnswer::Yes) return DriveStep::Done;
    if (program.shell.options.mode == RunMode::Unattended) {
        currentReport(program).outcome = DriveOutcome::SkippedByRule;
        recordUpdateEnd(program, RecordEvent::Refused, {{"reason", asked}});
        return DriveStep::Skipped;
    }
    fatalStop(program, std::nullopt, CloseBox::PutBack);
    return DriveStep::Stopped;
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

// The drive's update starts: what it reported in the scan and what the image installs, written to
// the update record before the first command that writes.
void beginDriveUpdate(Program& program) {
    UpdateState& update = program.update;
    const auto& listed = update.ListedIdentity[program.drive.CurrentDrive % DeviceTableSize];
    std::copy_n(listed.begin() + (InquiryRevisionOffset - InquiryIdentityOffset), 4, update.RevisionBefore.begin());
    update.InstalledRevision = installedRevision(program, false);
    update.RevisionWritten = false;
    recordUpdateStart(program);
}

bool inBootState(const Program& program) {
    const std::uint8_t drive = program.drive.CurrentDrive;
    return drive < DeviceTableSize && program.update.DriveInBootState[drive] != 0;
}

// Gives the drive back on the ways out that are no stop (a stop gives it back before its message),
// such as a drive skipped by a rule.
class DriveHoldRelease {
public:
    explicit DriveHoldRelease(Program& program) : program_(program) {}
    ~DriveHoldRelease() { releaseHeldDrive(program_); }
    DriveHoldRelease(const DriveHoldRelease&) = delete;
    DriveHoldRelease& operator=(const DriveHoldRelease&) = delete;

private:
    Program& program_;
};

// Steps 4 to 8 for one drive.
DriveStep updateOneDrive(Program& program) {
    selectNextDrive(program);
    currentReport(program).outcome = DriveOutcome::Started;
    // Held before the first write; a refusal stops the run before the update record's start line.
    if (!holdCurrentDrive(program)) return DriveStep::Stopped;
    const DriveHoldRelease release(program);
    beginDriveUpdate(program);
    // A drive in boot or safe state answers neither the page nor the identity checks.
    const bool bootState = inBootState(program);
    if (!bootState && !adjustConfigPage(program)) return DriveStep::Stopped;
    rereadIdentity(program);
    if (!bootState) {
        const DriveStep identity = checkIdentity(program);
        if (identity != DriveStep::Done) return identity;
    }

    if (!uploadFirmware(program)) return DriveStep::Stopped;
    if (!waitForReload(program)) return DriveStep::Stopped;
    if (!showNewIdentity(program) || !checkInstalledRevision(program)) return DriveStep::Stopped;
    // The drive is back and has told its revision: the system may poll and open it again. Given back
    // only now, since the kernel checks a drive it gets back, and that check would otherwise come
    // between the end of the reload wait and the identity the program reads.
    releaseHeldDrive(program);

    TForm1& form = *program.Form1;
    form.setProgressPosition(form.ProgressBar1.max);
    form.setStatusText(StatusUpdateSuccessful);
    // What the drive reports now: the record and the result say the same.
    const std::string reported = revisionText(reportedRevision(program));
    recordUpdateEnd(program, RecordEvent::Verified, {{"revision", reported}});
    DriveReport& report = currentReport(program);
    report.outcome = DriveOutcome::Updated;
    report.revisionAfter = reported;
    return DriveStep::Done;
}

}  // namespace

bool waitForReload(Program& program) {
    recordUpdateStep(program, RecordEvent::Reload);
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
        fatalStop(program, plainMessage(MessageDeviceDoesNotMatch), CloseBox::StaysRemoved);
        return;
    }

    if (!powerAllowsUpdate(program)) return;
    // Held from here until the last drive is done, or until a stop has ended the run.
    RunProtection protection(program);
    const std::uint8_t drives = program.update.UpdateQueueCount;
    bool anyUpdated = false;
    for (std::uint8_t done = 0; done < drives; ++done) {
        const DriveStep step = updateOneDrive(program);
        if (step == DriveStep::Stopped) return;
        anyUpdated = anyUpdated || step == DriveStep::Done;
    }
    // The drives are done: nothing holds the machine up while the restart question waits.
    protection.release();
    // Every drive skipped by a rule: nothing changed, so there is nothing to restart for.
    if (!anyUpdated) {
        quitApplication(program);
        return;
    }
    completeUpdate(program);
}

}  // namespace tindra
