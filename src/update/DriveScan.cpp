// The drive scan: the body of the main window's construction. Lists the drives, finds drives in
// boot or safe state, preselects one, asks for administrator rights and queues the drives the update
// run may take, repairing a damaged identity key in a drive's configuration page from the image.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "Program.h"
#include "drive/Command.h"
#include "package/Zipunzip.h"
#include "text/AnsiText.h"
#include "text/MessageBoxes.h"
#include "text/Messages.h"
#include "text/WindowTexts.h"
#include "update/DriveDecisions.h"
#include "update/DriveIdentity.h"
#include "update/ModelLists.h"
#include "update/RevisionCheck.h"
#include "update/RunEnd.h"
#include "update/UpdateEngine.h"
#include "update/UpdateHistory.h"
#include "update/UpdateRecord.h"

namespace tindra {

namespace {

constexpr std::uint8_t NoPreselection = 255;
// The plain image keeps its KeyField this far into the boot area.
constexpr std::uint32_t ImageKeyFieldInBootArea = 1018;

enum class Verdict { Queue, Skip, EndProgram };

DriveReport& currentReport(Program& program) {
    return program.update.Reports[program.drive.CurrentDrive % DeviceTableSize];
}

void refuse(Program& program, std::string reason) {
    DriveReport& report = currentReport(program);
    report.plan = DrivePlan::Refuse;
    report.reason = std::move(reason);
}

void queueDrive(Program& program) {
    UpdateState& update = program.update;
    if (update.UpdateQueueCount >= update.UpdateQueue.size()) return;
    update.UpdateQueue[update.UpdateQueueCount++] = program.drive.CurrentDrive;
}

// The page's key field is to be overwritten by `field`: done once the drive's plan is known.
void repairPageKey(Program& program, const KeyField& field) {
    program.update.PendingKeyRepair[program.drive.CurrentDrive % DeviceTableSize] = field;
}

// A drive planned for an update gets its key field now, in the page just read, and page 7 goes
// back to the drive (the write's result is not looked at). A drive that first needs a Yes keeps
// its page until the run's page adjustment; the check writes nothing.
void applyKeyRepair(Program& program) {
    auto& pending = program.update.PendingKeyRepair[program.drive.CurrentDrive % DeviceTableSize];
    if (!pending) return;
    DriveReport& report = currentReport(program);
    if (program.drive.ReadOnly || report.plan != DrivePlan::Update) {
        report.keyField = "would be repaired";
        if (program.drive.ReadOnly) pending.reset();
        return;
    }
    report.keyField = "repaired";
    putPageKeyField(program.drive.TransferBuffer, *pending);
    pending.reset();
    writeConfigPage(program, ConfigPageLength, ConfigPageNumber);
}

bool intact(const std::optional<KeyField>& field) { return field && keyFieldIntact(*field); }

Verdict packageKeyRule(Program& program) {
    PackageState& package = program.package;
    if (!findSection(package, 1) && !findSection(package, 2)) {
        refuse(program, "no section of the package matches the drive's key field");
        return Verdict::EndProgram;
    }

    const auto version = sectionVersionCharacters(package);
    program.update.ImageVersion = versionNumber(version[0], version[1]);
    currentReport(program).section = std::string("the section of version ") + static_cast<char>(version[0]) +
                                     static_cast<char>(version[1]);

    const KeyField page = pageKeyField(program.drive.TransferBuffer);
    const auto matched = packageKeyField(package, package.cursor.keyPosition);
    if (keyFieldIntact(page) && intact(matched)) return Verdict::Queue;

    // The page is repaired with the key of the section that matched: any other section's key
    // would move the drive to that section's firmware for good.
    if (intact(matched)) repairPageKey(program, *matched);
    return Verdict::Queue;
}

Verdict plainKeyRule(Program& program) {
    PackageState& package = program.package;
    const std::uint8_t* header = package.slot->ImageHeader;
    program.update.ImageVersion = versionNumber(header[2], header[3]);

    std::optional<KeyField> image;
    const std::uint64_t position = std::uint64_t{package.bootAreaOffset} + ImageKeyFieldInBootArea;
    if (position <= UINT32_MAX) image = packageKeyField(package, static_cast<std::uint32_t>(position));

    const KeyField page = pageKeyField(program.drive.TransferBuffer);
    currentReport(program).section = "the plain image";
    if (keyFieldIntact(page) && intact(image)) {
        const auto& key = package.SectionKey;
        const bool sameKey = (*image)[0] == key[0] && (*image)[2] == key[1] && (*image)[4] == key[2];
        if (!sameKey) refuse(program, "the image is for another key field (another firmware line)");
        return sameKey ? Verdict::Queue : Verdict::Skip;
    }
    if (intact(image)) repairPageKey(program, *image);
    return Verdict::Queue;
}

void noteListedDrive(Program& program, const std::string& identity) {
    DriveReport& report = currentReport(program);
    const auto& buffer = program.drive.TransferBuffer;
    std::array<std::uint8_t, 4> revision{};
    std::copy_n(buffer.begin() + InquiryRevisionOffset, revision.size(), revision.begin());
    report.listed = true;
    report.identity = identity;
    report.revisionBefore = revisionText(revision);
}

// The queued drive's plan, from its own identity and the version of what it would get. The run
// makes the same decision again on what the drive answers then.
void planUpdate(Program& program, const InquiredIdentity& identity) {
    UpdateState& update = program.update;
    const std::uint8_t index = program.drive.CurrentDrive % DeviceTableSize;
    update.PlannedImageVersion[index] = update.ImageVersion;
    DriveReport& report = currentReport(program);
    if (report.keyField.empty() && !update.PendingKeyRepair[index]) report.keyField = "intact";
    report.plan = judgeIdentity(identityRules(program, index), false, identity).plan;
}

// What a drive told the listing pass; none when it did not answer there.
std::optional<InquiredIdentity> listedIdentity(const Program& program) {
    const std::uint8_t index = program.drive.CurrentDrive % DeviceTableSize;
    if (!program.update.Reports[index].listed) return std::nullopt;
    std::array<std::uint8_t, InquiryLength> data{};
    const auto& listed = program.update.ListedIdentity[index];
    std::copy(listed.begin(), listed.end(), data.begin() + InquiryIdentityOffset);
    return identityIn(data);
}

// A package without a section for this drive ends the scan, and with it the program: the drives
// queued before it are not updated either. Every front-end says which drive, its key and that
// nothing was updated; the update ends with 1 (the check only reports it).
void endScanWithoutSection(Program& program) {
    UpdateState& update = program.update;
    const std::string address = deviceAddress(program.drive.DeviceTable[program.drive.CurrentDrive % DeviceTableSize]);
    const auto& key = program.package.SectionKey;
    char keyText[16];
    std::snprintf(keyText, sizeof keyText, "%02X %02X %02X", unsigned{key[0]}, unsigned{key[1]}, unsigned{key[2]});
    for (std::uint8_t queued = 0; queued < update.UpdateQueueCount; ++queued) {
        DriveReport& report = update.Reports[update.UpdateQueue[queued] % DeviceTableSize];
        report.plan = DrivePlan::Refuse;
        report.reason = "the update ends at drive " + address + ", for which the firmware holds no section";
    }
    update.UpdateQueueCount = 0;
    // The check only reports it: its exit status says whether the check ran.
    const MessageBoxRequest message = notice(fillIn(MessageNoSectionForDrive, {address, keyText}));
    endRun(program, update.rules.kind == RunKind::Check ? refusalStop(message, CloseBox::StaysRemoved)
                                                        : failureStop(message, CloseBox::StaysRemoved));
}

// Listing and state pass: one list entry per drive that answers INQUIRY; the last drive in boot or
// safe state becomes the preselection.
std::uint8_t listDrives(Program& program) {
    DriveState& drive = program.drive;
    const bool safeStateModel = isSafeStateModel(targetModel(program.package));
    std::uint8_t preselection = NoPreselection;
    for (drive.CurrentDrive = 0; drive.CurrentDrive < drive.DeviceCount; ++drive.CurrentDrive) {
        if (inquiry(program, InquiryLength)) {
            const std::string identity = inquiryIdentityText(drive.TransferBuffer);
            program.view().addDriveEntry(identity, drive.CurrentDrive);
            std::copy_n(drive.TransferBuffer.begin() + InquiryIdentityOffset, InquiryIdentityLength,
                        program.update.ListedIdentity[drive.CurrentDrive].begin());
            noteListedDrive(program, identity);
        }
        // The test reads the buffer whether or not the inquiry succeeded.
        const bool inBootState = safeStateModel ? bufferHolds(drive.TransferBuffer, InquirySafeOffset, "SAFE")
                                                : bufferHolds(drive.TransferBuffer, InquiryRevisionOffset, "BOOT");
        if (inBootState) {
            program.update.BootStateFlag = 1;
            program.update.DriveInBootState[drive.CurrentDrive] = 1;
            currentReport(program).bootState = true;
            preselection = drive.CurrentDrive;
        }
    }
    return preselection;
}

// Probe pass: the last drive that accepts the vendor-unique commands becomes the preselection.
std::uint8_t probeDrives(Program& program, std::uint8_t preselection) {
    DriveState& drive = program.drive;
    for (drive.CurrentDrive = 0; drive.CurrentDrive < drive.DeviceCount; ++drive.CurrentDrive) {
        if (probeVendorCommands(program, 0)) {
            preselection = drive.CurrentDrive;
            currentReport(program).vendorCommands = true;
        }
    }
    return preselection;
}

// Queue pass. Ends early when a drive refuses the vendor probe or a package holds no section for
// a drive (the program then ends).
void queueDrives(Program& program) {
    DriveState& drive = program.drive;
    UpdateState& update = program.update;
    PackageState& package = program.package;

    for (drive.CurrentDrive = 0; drive.CurrentDrive < drive.DeviceCount; ++drive.CurrentDrive) {
        const std::uint8_t index = drive.CurrentDrive % DeviceTableSize;
        // A drive in boot or safe state cannot answer the checks: no command is sent, and what it
        // told the listing pass decides (a drive naming another model of the lists is refused).
        if (update.DriveInBootState[index] != 0) {
            const Decision decision = judgeIdentity(identityRules(program, index), true, listedIdentity(program));
            if (decision.refused()) {
                refuse(program, decision.reason);
                continue;
            }
            currentReport(program).plan = decision.plan;
            queueDrive(program);
            continue;
        }
        if (!readDriveVariantDigit(program)) {
            refuse(program, "the drive does not answer the vendor information read");
            continue;
        }

        // Judged on this drive's own answer only: a drive that does not answer is refused.
        std::optional<InquiredIdentity> identity;
        if (inquiry(program, InquiryLength)) {
            identity = identityIn(drive.TransferBuffer);
            update.DriveRevisionLetters = {identity->revision[0], identity->revision[1]};
        }
        const Decision line = judgeIdentity(identityRules(program, index), false, identity);
        if (line.refused()) {
            refuse(program, line.reason);
            continue;
        }

        if (!probeVendorCommands(program, 0)) {
            refuse(program, MessageNoVendorCommands);
            program.frontEnd->tell(plainMessage(MessageNoVendorCommands));
            return;
        }

        // A page that could not be read is neither judged nor written back: the drive is skipped.
        if (!readConfigPage(program, ConfigPageNumber)) {
            refuse(program, "the drive's configuration page cannot be read");
            continue;
        }
        // A page of another firmware: the run refuses the drive with its message; its key field
        // is not repaired, since nothing is written to a drive that is refused.
        const Decision letter = judgePageLetter(*package.slot, drive.TransferBuffer[PageLetterByte]);
        if (letter.refused()) {
            refuse(program, letter.reason);
            queueDrive(program);
            continue;
        }
        const KeyField page = pageKeyField(drive.TransferBuffer);
        package.SectionKey = {page[0], page[2], page[4]};

        const Verdict verdict = package.ImageKind == ImageKindPackage ? packageKeyRule(program) : plainKeyRule(program);
        if (verdict == Verdict::EndProgram) {
            endScanWithoutSection(program);
            return;
        }
        if (verdict == Verdict::Queue) {
            planUpdate(program, *identity);
            applyKeyRepair(program);
            queueDrive(program);
        } else {
            update.PendingKeyRepair[index].reset();
        }
    }
}

}  // namespace

void driveScan(Program& program) {
    RunView& form = program.view();
    PackageState& package = program.package;
    DriveState& drive = program.drive;

    // Preparation.
    form.setCaption(FormCaption);
    const std::string revision = asciiUpperCase(imageRevisionText(package));
    form.setRevisionText(revision);
    decodeTimeout(package);
    signatureTest(package);
    const std::uint8_t* header = package.slot->ImageHeader;
    program.update.ImageRevisionLetters = {asciiUpper(header[0]), asciiUpper(header[1])};
    // A build without a revision keeps Update locked until the revision field is clicked five times.
    if (!revision.empty()) form.setFlashEnabled(true);
    initAspi(program);
    // The drives' identities before any box: the notice about an update that did not finish tells
    // whether its drive now reports the revision it was installing. With no drive, nothing is listed.
    std::uint8_t preselection = listDrives(program);
    reportUnfinishedUpdates(program);

    if (drive.DeviceCount == 0) {
        form.setDriveListVisible(false);
        form.setButtonsVisible(false);
        program.frontEnd->tell(notice(MessageNoDevice));
        return;
    }

    preselection = probeDrives(program, preselection);

    if (preselection == NoPreselection) {
        drive.CurrentDrive = 0;
        form.selectListPosition(0);
        form.setButtonsVisible(false);
        form.setPanelCaption(PanelNoCompatibleDevice);
        return;
    }

    // A preselected drive that did not answer the listing inquiry has no entry: it stays current.
    form.selectDrive(preselection);
    drive.CurrentDrive = form.selectedDrive().value_or(preselection);
    form.setButtonsVisible(true);

    // The check asks nobody anything; it asks for no rights either, since it writes nothing.
    const bool checkOnly = program.update.rules.kind == RunKind::Check;
    if (!checkOnly && !program.frontEnd->ask(Question::Administrator)) {
        program.frontEnd->end();
        return;
    }

    decodeImageHeader(package);
    queueDrives(program);
    // Update is live (a build without a revision waits for the five clicks) and the scan did not end.
    program.update.UpdateOffered = !checkOnly && !revision.empty() && !program.update.Stop;
}

}  // namespace tindra
