// The update run behind the Update button: for each queued drive, the last queued first, adjust
// configuration page 7, check the firmware line and version, upload, wait for the reload, show the
// drive's new identity and check that it reports the installed revision; then completion. Each
// drive's steps go to the update record.
#include "update/UpdateRun.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "Program.h"
#include "drive/Command.h"
#include "drive/RequestOutcome.h"
#include "text/MessageBoxes.h"
#include "text/Messages.h"
#include "text/WindowTexts.h"
#include "update/Completion.h"
#include "update/DriveDecisions.h"
#include "update/DriveGuard.h"
#include "update/DriveIdentity.h"
#include "update/ModelLists.h"
#include "update/PowerCheck.h"
#include "update/RevisionCheck.h"
#include "update/RunEnd.h"
#include "update/RunProtection.h"
#include "update/RunWaits.h"
#include "update/UpdateEngine.h"
#include "update/UpdateRecord.h"
#include "update/UploadProcedures.h"

namespace tindra {

namespace {

constexpr std::uint8_t SenseKeyUnitAttention = 6;
constexpr int InquiryRetries = 3;

// Takes the last queued drive and makes it current through the drive list.
void selectNextDrive(Program& program) {
    UpdateState& update = program.update;
    RunView& form = program.view();
    form.setProgressEnabled(true);
    const std::uint8_t entry = update.UpdateQueue[--update.UpdateQueueCount];
    // A drive that did not answer the listing inquiry has no entry: the queue entry itself is current.
    program.drive.CurrentDrive = form.selectDrive(entry) ? form.selectedDrive().value_or(entry) : entry;
}

// Page 7 bytes 7, 6 and 5 from the build profile, once every decision said "update". A page that
// could not be read is never written back; the writes' results are not looked at.
void adjustConfigPage(Program& program) {
    auto& buffer = program.drive.TransferBuffer;
    const FirmwareSlot& slot = *program.package.slot;

    if (slot.pageLetter != 0 && readConfigPage(program, ConfigPageNumber)) {
        buffer[PageLetterByte] = slot.pageLetter;
        writeConfigPage(program, ConfigPageLength, ConfigPageNumber);
    }
    if (readConfigPage(program, ConfigPageNumber)) {
        // A damaged key field the scan left for after the question.
        auto& pending = program.update.PendingKeyRepair[program.drive.CurrentDrive % DeviceTableSize];
        if (pending) {
            putPageKeyField(buffer, *pending);
            pending.reset();
            program.update.Reports[program.drive.CurrentDrive % DeviceTableSize].keyField = "repaired";
        }
        if (slot.pageByte6 != 0 && slot.pageByte6 != buffer[PageByte6]) buffer[PageByte6] = slot.pageByte6;
        if (slot.pageByte5 != 0 && slot.pageByte5 != buffer[PageByte5]) buffer[PageByte5] = slot.pageByte5;
        writeConfigPage(program, ConfigPageLength, ConfigPageNumber);
    }
}

// The drive's identity as it answers now; none when it does not answer.
std::optional<InquiredIdentity> rereadIdentity(Program& program) {
    if (!inquiry(program, InquiryLength)) return std::nullopt;
    const auto& buffer = program.drive.TransferBuffer;
    std::copy_n(buffer.begin() + InquiryRevisionOffset, 4, program.update.RevisionBefore.begin());
    program.update.DriveRevisionLetters = {buffer[InquiryRevisionOffset], buffer[InquiryRevisionOffset + 1]};
    program.update.DriveVersion = inquiryVersion(buffer);
    return identityIn(buffer);
}

// How one drive's turn ended: updated, passed over with the run going on, or the stop that ends
// the run.
struct DriveStep {
    enum class Kind { Done, Skipped, Stopped } kind;
    std::optional<RunStop> stop;

    static DriveStep done() { return {Kind::Done, std::nullopt}; }
    static DriveStep skipped() { return {Kind::Skipped, std::nullopt}; }
    static DriveStep stopped(RunStop stop) { return {Kind::Stopped, std::move(stop)}; }
};

DriveReport& currentReport(Program& program) {
    return program.update.Reports[program.drive.CurrentDrive % DeviceTableSize];
}

// A decision refused the drive before anything was written to it. The window and the terminal
// stop the run with the refusal's message; the unattended run says it and goes on with the next
// drive, since this one is as it was.
DriveStep refuseDrive(Program& program, const std::string& message) {
    if (program.update.rules.kind == RunKind::Unattended) {
        program.frontEnd->tell(notice(message));
        currentReport(program).outcome = DriveOutcome::Refused;
        return DriveStep::skipped();
    }
    return DriveStep::stopped(refusalStop(notice(message), CloseBox::PutBack));
}

// The decisions of the scan, made again on what the drive answers now: its identity (never an
// earlier drive's), the page letter, and the question before a downgrade or a re-flash of the same
// version. Nothing is written before they all say "update". In the unattended run the answer comes
// from a rule, and a No skips only this drive.
DriveStep decideDrive(Program& program, bool bootState) {
    const std::uint8_t index = program.drive.CurrentDrive % DeviceTableSize;
    const Decision decision = judgeIdentity(identityRules(program, index), bootState, rereadIdentity(program));
    if (decision.refused()) return refuseDrive(program, decision.message);
    if (bootState) return DriveStep::done();

    const FirmwareSlot& slot = *program.package.slot;
    // A page that cannot be read is not judged (and not written back later).
    if (slot.pageLetter == 0 && readConfigPage(program, ConfigPageNumber)) {
        const Decision letter = judgePageLetter(slot, program.drive.TransferBuffer[PageLetterByte]);
        if (letter.refused()) return refuseDrive(program, letter.message);
    }
    if (decision.plan == DrivePlan::Update) return DriveStep::done();

    const Question asked = decision.plan == DrivePlan::AskOlder ? Question::OlderImage : Question::SameImage;
    if (program.frontEnd->ask(asked)) return DriveStep::done();
    if (program.update.rules.kind == RunKind::Unattended) {
        currentReport(program).outcome = DriveOutcome::SkippedByRule;
        return DriveStep::skipped();
    }
    return DriveStep::stopped(refusalStop(std::nullopt, CloseBox::PutBack));
}

// The drive is back: its list entry shows what it reports now. A stop when it does not answer.
StepStop showNewIdentity(Program& program) {
    DriveState& drive = program.drive;
    RunView& form = program.view();
    if (inquiry(program, InquiryLength)) {
        form.replaceDriveEntry(drive.CurrentDrive, inquiryIdentityText(drive.TransferBuffer));
        form.selectDrive(drive.CurrentDrive);
        form.focusDriveList();
        return std::nullopt;
    }
    sleepWithMessages(program, 1000);
    for (int retry = 0; retry < InquiryRetries; ++retry) {
        if (inquiry(program, InquiryLength)) return std::nullopt;
    }
    return failureStop(plainMessage(MessageFlashMayError), CloseBox::PutBack);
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

// Gives the drive back on the ways out that are no stop (the stop handler gives it back before
// its message), such as a drive skipped by a rule.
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
    // Held before the first command; a refusal stops the run before anything is written.
    if (auto stop = holdCurrentDrive(program)) return DriveStep::stopped(std::move(*stop));
    const DriveHoldRelease release(program);
    // A drive in boot or safe state answers neither the page nor the line and version checks.
    const bool bootState = inBootState(program);
    DriveStep decided = decideDrive(program, bootState);
    if (decided.kind != DriveStep::Kind::Done) return decided;

    // Every decision said "update": the record's start line, then the first write.
    beginDriveUpdate(program);
    if (!bootState) adjustConfigPage(program);
    for (auto step : {uploadFirmware, waitForReload, showNewIdentity, checkInstalledRevision}) {
        if (auto stop = step(program)) return DriveStep::stopped(std::move(*stop));
    }
    // The drive is back and has told its revision: the system may poll and open it again. Given back
    // only now, since the kernel checks a drive it gets back, and that check would otherwise come
    // between the end of the reload wait and the identity the program reads.
    releaseHeldDrive(program);

    RunView& form = program.view();
    form.setProgressPosition(form.progressMaximum());
    form.setStatusText(StatusUpdateSuccessful);
    // What the drive reports now: the record and the result say the same.
    const std::string reported = revisionText(reportedRevision(program));
    recordUpdateEnd(program, RecordEvent::Verified, {{"revision", reported}});
    DriveReport& report = currentReport(program);
    report.outcome = DriveOutcome::Updated;
    report.revisionAfter = reported;
    return DriveStep::done();
}

}  // namespace

StepStop waitForReload(Program& program) {
    recordUpdateStep(program, RecordEvent::Reload);
    sleepWithMessages(program, 5000);
    program.drive.LongCommandFlag = 0;
    RunView& form = program.view();
    form.setProgressPosition(form.progressMaximum() * 4 / 5);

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
            return failureStop(plainMessage(MessageFlashMayError), CloseBox::PutBack);
        }
    }
    return std::nullopt;
}

void updateRun(Program& program) {
    RunView& form = program.view();
    form.setFlashEnabled(false);
    form.setExitEnabled(false);
    form.setCloseBoxShown(false);

    if (program.update.UpdateQueueCount == 0) {
        endRun(program, refusalStop(plainMessage(MessageDeviceDoesNotMatch), CloseBox::StaysRemoved));
        return;
    }
    if (auto stop = powerAllowsUpdate(program)) {
        endRun(program, *stop);
        return;
    }
    // Held from here until the last drive is done, or until a stop has ended the run.
    RunProtection protection(program);
    const std::uint8_t drives = program.update.UpdateQueueCount;
    bool anyUpdated = false;
    for (std::uint8_t done = 0; done < drives; ++done) {
        DriveStep step = updateOneDrive(program);
        if (step.kind == DriveStep::Kind::Stopped) {
            // The stop handler gives the drive back and writes the record before the message.
            endRun(program, *step.stop);
            return;
        }
        anyUpdated = anyUpdated || step.kind == DriveStep::Kind::Done;
    }
    // The drives are done: nothing holds the machine up while the restart question waits.
    protection.release();
    // Every drive skipped by a rule: nothing changed, so there is nothing to restart for.
    if (!anyUpdated) {
        program.frontEnd->end();
        return;
    }
    completeUpdate(program);
}

}  // namespace tindra
