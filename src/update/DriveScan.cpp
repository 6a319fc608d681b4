// The drive scan: the body of the main window's construction. Lists the drives, finds drives in
// boot or safe state, preselects one, asks for administrator rights and queues the drives the update
// run may take, repairing a damaged identity key in a drive's configuration page from the image.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "Program.h"
#include "drive/Command.h"
#include "package/Zipunzip.h"
#include "shell/AnsiText.h"
#include "shell/FormDesign.h"
#include "shell/Routines.h"
#include "shell/MessageBoxes.h"
#include "shell/Messages.h"
#include "update/DriveIdentity.h"
#include "update/ModelLists.h"
#include "update/RevisionCheck.h"
#include "update/UpdateEngine.h"
#include "update/UpdateHistory.h"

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

// The page's key field is overwritten by `field` and page 7 goes back to the drive; the write's
// result is not looked at.
void repairPageKey(Program& program, const KeyField& field) {
    // The check tells what the update would do and leaves the page as it is.
    if (program.drive.ReadOnly) {
        currentReport(program).keyField = "would be repaired";
        return;
    }
    currentReport(program).keyField = "repaired";
    putPageKeyField(program.drive.TransferBuffer, field);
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

// The queued drive's plan: the question its versions would meet, or none. The run reads the
// drive's version again itself; the scan's reading is the report's only.
void planUpdate(Program& program, std::uint8_t driveVersion) {
    const UpdateState& update = program.update;
    DriveReport& report = currentReport(program);
    if (report.keyField.empty()) report.keyField = "intact";
    report.plan = versionPlan(update.ImageRevisionLetters[1], update.DriveRevisionLetters[1], update.ImageVersion,
                              driveVersion);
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
            program.Form1->addDriveEntry(identity, drive.CurrentDrive);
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
    const bool firstLetterExempt = isFirstLetterExempt(targetModel(package));

    for (drive.CurrentDrive = 0; drive.CurrentDrive < drive.DeviceCount; ++drive.CurrentDrive) {
        // A drive in boot or safe state cannot answer the checks: it is queued without a command.
        // Every other drive is checked as usual.
        if (update.DriveInBootState[drive.CurrentDrive] != 0) {
            currentReport(program).plan = DrivePlan::FlashWithoutChecks;
            queueDrive(program);
            continue;
        }
        if (!readDriveVariantDigit(program)) {
            refuse(program, "the drive does not answer the vendor information read");
            continue;
        }

        std::uint8_t driveVersion = update.DriveVersion;
        if (inquiry(program, InquiryLength)) {
            update.DriveRevisionLetters = {drive.TransferBuffer[InquiryRevisionOffset],
                                           drive.TransferBuffer[InquiryRevisionOffset + 1]};
            driveVersion = inquiryVersion(drive.TransferBuffer);
        }
        if (!firstLetterExempt && update.DriveRevisionLetters[0] != update.ImageRevisionLetters[0]) {
            refuse(program, "the drive's firmware is of another line");
            continue;
        }

        if (!probeVendorCommands(program, 0)) {
            refuse(program, MessageNoVendorCommands);
            program.ui.showMessage(plainMessage(MessageNoVendorCommands));
            return;
        }

        // A page that could not be read is neither judged nor written back: the drive is skipped.
        if (!readConfigPage(program, ConfigPageNumber)) {
            refuse(program, "the drive's configuration page cannot be read");
            continue;
        }
        const KeyField page = pageKeyField(drive.TransferBuffer);
        package.SectionKey = {page[0], page[2], page[4]};

        const Verdict verdict = package.ImageKind == ImageKindPackage ? packageKeyRule(program) : plainKeyRule(program);
        if (verdict == Verdict::EndProgram) {
            quitApplication(program);
            return;
        }
        if (verdict == Verdict::Queue) {
            planUpdate(program, driveVersion);
            queueDrive(program);
        }
    }
}

}  // namespace

void driveScan(Program& program) {
    TForm1& form = *program.Form1;
    PackageState& package = program.package;
    DriveState& drive = program.drive;

    // Preparation.
    form.setCaption(FormCaption);
    form.setRevisionText(asciiUpperCase(imageRevisionText(package)));
    decodeTimeout(package);
    signatureTest(package);
    const std::uint8_t* header = package.slot->ImageHeader;
    program.update.ImageRevisionLetters = {asciiUpper(header[0]), asciiUpper(header[1])};
    if (!form.eUpdateText.empty()) form.setFlashEnabled(true);
    initAspi(program);
    // The drives' identities before any box: the notice about an update that did not finish tells
    // whether its drive now reports the revision it was installing. With no drive, nothing is listed.
    std::uint8_t preselection = listDrives(program);
    reportUnfinishedUpdates(program);

    if (drive.DeviceCount == 0) {
        form.setDriveListVisible(false);
        form.setButtonsVisible(false);
        program.ui.showMessage(notice(MessageNoDevice));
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
    const bool checkOnly = program.shell.options.mode == RunMode::Check;
    const MessageAnswer rights = checkOnly ? MessageAnswer::Yes : program.ui.showMessage(question(MessageAdministrator));
    if (rights != MessageAnswer::Yes) {
        quitApplication(program);
        return;
    }

    decodeImageHeader(package);
    queueDrives(program);
}

}  // namespace tindra
