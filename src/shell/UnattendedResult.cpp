/*
 * Builds what a check or an unattended run hands back: a report for a person, a JSON document and
 * the exit status. checkReport and runSummary turn each listed drive's DriveReport into text, and
 * resultDocument turns the same reports, the shown messages and the refused requests into JSON.
 * deliver writes the text to a console stream and the JSON to a file or standard output, and
 * raises the status when the file fails. finishUnattendedStart picks the report and the status by
 * mode, and refuseBesideRunningCopy delivers an empty report with ErrorLevelFailed.
 */
#include "shell/UnattendedResult.h"

#include <algorithm>

#include "Program.h"
#include "package/Zipunzip.h"
#include "text/PrintableText.h"
#include "update/DriveDecisions.h"
#include "update/ModelLists.h"
#include "update/UpdateRecord.h"

#ifndef TINDRA_VERSION
// Used when the build defines no version; it shows in versionText and in the JSON "version" field.
#define TINDRA_VERSION "unknown"
#endif

namespace tindra {

namespace {

// Goes both to the error stream and into the JSON "messages" list.
constexpr char RunningCopyMessage[] = "Another copy of the program is running; nothing was done.";

// Caps the count at DeviceTableSize, so every loop over Reports and DeviceTable stays inside the
// table even when DeviceCount reports more drives.
std::uint8_t listedDrives(const Program& program) {
    return std::min<std::uint8_t>(program.drive.DeviceCount, static_cast<std::uint8_t>(DeviceTableSize));
}

// An empty text becomes the JSON literal null rather than "", so a field the scan never filled
// reads as absent: an empty reason gives "reason":null.
std::string optionalJson(const std::string& text) { return text.empty() ? "null" : jsonString(text); }

const char* jsonBool(bool value) { return value ? "true" : "false"; }

// Both firmware texts come from the package, so they pass the printable filter before they reach a
// console or the JSON.
std::string firmwareModel(const Program& program) { return printableAscii(targetModel(program.package)); }
std::string firmwareRevision(const Program& program) { return printableAscii(imageRevisionText(program.package)); }

// A drive the scan queued and the run never reached stays "not-attempted"; a drive never queued
// has no outcome at all.
bool queued(DrivePlan plan) { return plan != DrivePlan::Refuse && plan != DrivePlan::NotExamined; }

// Only Update, AskSameVersion and AskOlder carry the key-field prefix; Refuse and
// FlashWithoutChecks return without it. For example, Update with the key field "would be repaired"
// reads "repair the key field first, then update from X to Y".
std::string actionText(const Program& program, const DriveReport& report) {
    std::string text;
    if (report.keyField == "would be repaired") text = "repair the key field first, then ";
    switch (report.plan) {
        case DrivePlan::Update:
            return text + "update from " + report.revisionBefore + " to " + firmwareRevision(program);
        case DrivePlan::AskSameVersion: return text + "ask about installing the same version";
        case DrivePlan::AskOlder: return text + "ask about installing an older version";
        case DrivePlan::Refuse: return "refuse: " + report.reason;
        case DrivePlan::FlashWithoutChecks: return "flash without checks (boot or safe state)";
        case DrivePlan::NotExamined: break;
    }
    return "none (not examined)";
}

// Builds one drive's JSON object from Reports[index] and the address in DeviceTable[index].
std::string driveJson(const Program& program, std::uint8_t index, bool unattendedRun) {
    const DriveReport& report = program.update.Reports[index];
    std::string json = "{\"address\":" + jsonString(deviceAddress(program.drive.DeviceTable[index])) +
                       ",\"identity\":" + optionalJson(report.identity) +
                       ",\"revisionBefore\":" + optionalJson(report.revisionBefore) +
                       ",\"revisionAfter\":" + optionalJson(report.revisionAfter) +
                       ",\"bootState\":" + jsonBool(report.bootState) +
                       ",\"vendorCommands\":" + jsonBool(report.vendorCommands) +
                       ",\"section\":" + optionalJson(report.section) + ",\"keyField\":" + optionalJson(report.keyField) +
                       ",\"action\":\"" + planName(report.plan) + "\",\"reason\":" + optionalJson(report.reason);
    std::string outcome = "null";
    // In a check the outcome is always null; in a run it is named only for a queued drive or one
    // that got an outcome anyway.
    if (unattendedRun && (queued(report.plan) || report.outcome != DriveOutcome::None)) {
        outcome = std::string("\"") + outcomeName(report.outcome) + "\"";
    }
    return json + ",\"outcome\":" + outcome + ",\"message\":" + optionalJson(report.message) + "}";
}

// Joins the quoted texts with commas; an empty list gives "[]".
std::string stringList(const std::vector<std::string>& texts) {
    std::string json = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) json += (i ? "," : "") + jsonString(texts[i]);
    return json + "]";
}

// One line per drive the run queued or touched, with the revision after the run appended only when
// it is known; other drives are left out.
std::string runSummary(const Program& program) {
    std::string text;
    for (std::uint8_t index = 0; index < listedDrives(program); ++index) {
        const DriveReport& report = program.update.Reports[index];
        if (!queued(report.plan) && report.outcome == DriveOutcome::None) continue;
        text += "Drive " + deviceAddress(program.drive.DeviceTable[index]) + " (" + printableAscii(report.identity) +
                "): " + outcomeName(report.outcome);
        if (!report.revisionAfter.empty()) text += ", now " + report.revisionAfter;
        text += "\n";
    }
    return text;
}

// The document goes to the named file, else to standard output. False when the file cannot be written.
bool deliverDocument(Program& program, const std::string& document) {
    const CommandLine& options = program.shell.options;
    // Without a file name the JSON goes to standard output, which is why deliver moves the text
    // report to the error stream in that case.
    if (!options.jsonFile) {
        program.system.writeConsole(document);
        return true;
    }
    auto file = program.system.openFile(*options.jsonFile, "w");
    // When the file cannot be opened, nothing goes to standard output instead; the caller reports
    // the failure.
    if (!file) return false;
    file->write(document);
    file->close();
    return true;
}

int deliver(Program& program, const std::string& report, int exitStatus) {
    const CommandLine& options = program.shell.options;
    // With the document on standard output, nothing else may go there.
    const std::string shown = printableLines(report);
    // The text report goes to standard output only in check mode without JSON on standard output;
    // an unattended run's summary always goes to the error stream.
    if (options.json && !options.jsonFile) {
        program.system.writeErrorConsole(shown);
    } else if (options.mode == RunMode::Check) {
        program.system.writeConsole(shown);
    } else {
        program.system.writeErrorConsole(shown);
    }
    // Without --json the status passes through unchanged.
    if (!options.json) return exitStatus;
    if (deliverDocument(program, resultDocument(program, exitStatus))) return exitStatus;
    program.system.writeErrorConsole("tindra: the result cannot be written to " + printableAscii(*options.jsonFile) + ".\n");
    // std::max never lowers a status already above ErrorLevelFailed. The JSON still names the
    // status that was passed in, because it is built before the write fails.
    return std::max(exitStatus, static_cast<int>(ErrorLevelFailed));
}

}  // namespace

// Two lines: the program's version, then the model and revision of the firmware it carries.
std::string versionText(const Program& program) {
    return std::string("tindra ") + TINDRA_VERSION + "\nfirmware: " + firmwareModel(program) + " revision " +
           firmwareRevision(program) + "\n";
}

std::string checkReport(const Program& program) {
    std::string text = versionText(program);
    // With no drive the loop below adds nothing, so the report is the version text plus this line.
    if (program.drive.DeviceCount == 0) text += "No drive was found.\n";
    for (std::uint8_t index = 0; index < listedDrives(program); ++index) {
        const DriveReport& report = program.update.Reports[index];
        // A drive that did not answer INQUIRY still gets its revision line and planned action.
        text += "\nDrive " + deviceAddress(program.drive.DeviceTable[index]) + ": " +
                (report.listed ? printableAscii(report.identity) : std::string("does not answer")) + "\n";
        text += "  revision " + report.revisionBefore + ", boot or safe state: " + (report.bootState ? "yes" : "no") +
                ", vendor commands: " + (report.vendorCommands ? "yes" : "no") + "\n";
        if (!report.section.empty()) text += "  matches " + report.section + "; key field " + report.keyField + "\n";
        text += "  an update would " + actionText(program, report) + "\n";
    }
    // Added once for the whole report when the scan set BootStateFlag.
    if (program.update.BootStateFlag != 0) {
        text += "\nDrives in boot or safe state are flashed without the checks of the firmware line and version.\n";
    }
    for (const std::string& fault : program.drive.RefusedRequests) {
        text += "Program fault: the check refused to send the command " + fault + ".\n";
    }
    return text;
}

std::string resultDocument(const Program& program, int exitStatus) {
    // Any mode other than Unattended is written as "check".
    const bool unattendedRun = program.shell.options.mode == RunMode::Unattended;
    std::string drives = "[";
    for (std::uint8_t index = 0; index < listedDrives(program); ++index) {
        drives += (index ? "," : "") + driveJson(program, index, unattendedRun);
    }
    drives += "]";
    return std::string("{\"schema\":\"") + ResultSchemaName + "\",\"mode\":\"" + (unattendedRun ? "yes" : "check") +
           "\",\"version\":\"" + TINDRA_VERSION + "\",\"firmware\":{\"model\":" + jsonString(firmwareModel(program)) +
           ",\"revision\":" + jsonString(firmwareRevision(program)) +
           "},\"unfinishedUpdate\":" + optionalJson(program.update.UnfinishedNotice) + ",\"drives\":" + drives +
           ",\"messages\":" + stringList(program.shell.ShownMessages) +
           ",\"faults\":" + stringList(program.drive.RefusedRequests) +
           ",\"exitStatus\":" + std::to_string(exitStatus) + "}\n";
}

int finishUnattendedStart(Program& program) {
    if (program.shell.options.mode == RunMode::Check) {
        // A command the check refused is a fault of this program, never of the drive.
        const int status = program.drive.RefusedRequests.empty() ? 0 : ErrorLevelFailed;
        return deliver(program, checkReport(program), status);
    }
    // The run's status comes from unattendedExitStatus, applied to the ErrorLevel the run left
    // behind.
    return deliver(program, runSummary(program), unattendedExitStatus(program, program.shell.ErrorLevel));
}

int refuseBesideRunningCopy(Program& program) {
    program.system.writeErrorConsole(std::string("tindra: ") + RunningCopyMessage + "\n");
    // Recorded so that the JSON "messages" list carries it; the text report itself is empty.
    program.shell.ShownMessages.push_back(RunningCopyMessage);
    return deliver(program, "", ErrorLevelFailed);
}

}  // namespace tindra
