/*
 * Reads the update record and reports on it. At a start, reportUnfinishedUpdates picks the updates
 * that neither finished nor were reported, and decides for each from the scan's listed drives
 * whether the new firmware took effect. It tells the front-end one notice and, unless the run is a
 * check, appends one line per update marking it verified or reported, so that a later start does
 * not tell of it again. printUpdateHistory prints every recorded update as an aligned table.
 */
#include "update/UpdateHistory.h"

#include <algorithm>
#include <array>

#include "Program.h"
#include "text/MessageBoxes.h"
#include "text/Messages.h"
#include "text/PrintableText.h"
#include "update/DriveIdentity.h"
#include "update/UpdateRecord.h"

namespace tindra {

namespace {

// The record is a file anyone with the rights may have edited: each field it gives is shown only
// through the printable filter, a message of several lines on one.
std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// How far an update got, from the last step it announced.
std::string howFar(const RecordedUpdate& update) {
    const std::string& event = update.lastEvent;
    // Each announced step is named in words. An event not known here is quoted as the record gives
    // it.
    if (event == RecordEvent::Start) return "it stopped while the configuration page was adjusted";
    if (event == RecordEvent::Blocks) return "it stopped while the firmware blocks were sent";
    if (event == RecordEvent::Commit) return "it stopped while the drive took the new firmware over";
    if (event == RecordEvent::Reload) return "it stopped while the drive reloaded";
    if (event == RecordEvent::Failed) return "it ended with \"" + oneLine(update.message) + "\"";
    return "it stopped after \"" + event + "\"";
}

std::string outcome(const RecordedUpdate& update) {
    const std::string& event = update.lastEvent;
    // Verified updates and refusals show no reported mark. Every other event is either a failure
    // with its exit status and message or an unfinished step.
    if (event == RecordEvent::Verified) return update.verifiedLater ? "verified at the next start" : "verified";
    if (event == RecordEvent::Refused) return update.message.empty() ? "declined" : "refused: " + oneLine(update.message);
    std::string text = event == RecordEvent::Failed ? "failed (exit " + update.exitStatus + "): " + oneLine(update.message)
                                                    : "did not finish (" + event + ")";
    if (update.reported) text += ", reported";
    return text;
}

std::string identity(const RecordedUpdate& update) {
    // Joins vendor and product with one blank only when both are there, so an empty field leaves
    // no stray blank.
    if (update.vendor.empty()) return update.product;
    return update.product.empty() ? update.vendor : update.vendor + " " + update.product;
}

std::vector<RecordedUpdate> unreported(const std::vector<RecordedUpdate>& updates) {
    std::vector<RecordedUpdate> left;
    std::copy_if(updates.begin(), updates.end(), std::back_inserter(left),
                 [](const RecordedUpdate& u) { return !u.finished() && !u.reported; });
    return left;
}

// The scan listed a drive at the update's address, of its product, that reports the revision the
// update was installing: the drive took the firmware over before the run was cut off.
bool tookEffect(const Program& program, const RecordedUpdate& update) {
    // Without a target revision there is nothing to compare, so such an update counts as not taken
    // effect.
    if (update.toRevision.empty()) return false;
    const DriveState& drive = program.drive;
    constexpr std::size_t productOffset = 8;
    // The revision's offset is taken relative to the stored identity, which starts at
    // InquiryIdentityOffset; the product text begins 8 bytes into that identity.
    constexpr std::size_t revisionOffset = InquiryRevisionOffset - InquiryIdentityOffset;
    // Only the first listed drive at the update's address is compared, because the return inside
    // the loop ends the search there whatever the result.
    for (std::size_t index = 0; index < drive.DeviceCount && index < DeviceTableSize; ++index) {
        if (!program.update.Reports[index].listed || deviceAddress(drive.DeviceTable[index]) != update.drive) continue;
        const auto& listed = program.update.ListedIdentity[index];
        return driveText(listed.data() + productOffset, 16) == update.product &&
               driveText(listed.data() + revisionOffset, 4) == update.toRevision;
    }
    return false;
}

}  // namespace

std::string unfinishedNotice(const std::vector<RecordedUpdate>& updates, const std::vector<bool>& tookEffect) {
    std::string text;
    bool advice = false;
    for (std::size_t i = 0; i < updates.size(); ++i) {
        const RecordedUpdate& update = updates[i];
        // A flags vector shorter than the updates counts the missing entries as not taken effect.
        const bool done = i < tookEffect.size() && tookEffect[i];
        advice = advice || !done;
        // The target revision fills two places in the message.
        text += fillIn(done ? MessageUnfinishedUpdateTookEffect : MessageUnfinishedUpdate,
                       {printableAscii(update.drive), printableAscii(identity(update)), printableAscii(update.fromRevision),
                        printableAscii(update.toRevision), printableAscii(update.started), printableAscii(howFar(update)),
                        printableAscii(update.toRevision)}) +
                "\n";
    }
    // When every update took effect no advice follows, so the last newline is dropped. Otherwise
    // the advice starts on the line after the last update.
    if (!advice && !text.empty()) text.pop_back();
    return advice ? text + MessageUnfinishedAdvice : text;
}

std::string historyTable(const std::vector<RecordedUpdate>& updates) {
    using Row = std::array<std::string, 7>;
    std::vector<Row> rows{{"Started (UTC)", "Drive", "Vendor and product", "From", "To", "Family", "Outcome"}};
    for (const RecordedUpdate& u : updates) {
        Row row{u.started, u.drive, identity(u), u.fromRevision, u.toRevision, u.family, outcome(u)};
        for (std::string& cell : row) cell = printableAscii(cell);
        rows.push_back(std::move(row));
    }
    std::array<std::size_t, 7> widths{};
    for (const Row& row : rows) {
        // Widths are counted in bytes after the printable filter, with the header row included.
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    std::string table;
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // Each column but the last is padded to its widest cell plus two blanks: when "Drive"
            // (5) is the widest cell, a cell "0:1" gets 4 blanks. The last column is left
            // unpadded.
            if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        table += line + "\n";
    }
    return table;
}

void reportUnfinishedUpdates(Program& program) {
    std::optional<std::string> chosen;
    const auto folder = openUpdateRecordFolder(program.system, chosen);
    // With no record folder there is nothing to report, and the start goes on without a word.
    if (!folder) return;
    const auto left = unreported(readUpdates(readUpdateRecord(*folder)));
    if (left.empty()) return;
    std::vector<bool> done;
    for (const RecordedUpdate& update : left) done.push_back(tookEffect(program, update));
    program.update.UnfinishedNotice = unfinishedNotice(left, done);
    program.frontEnd->tell(notice(program.update.UnfinishedNotice));
    // The check only looks: the next window start still tells of these.
    if (program.update.rules.kind == RunKind::Check) return;
    // An update that took effect is closed as verified, so no later start tells of it again.
    std::string lines;
    for (std::size_t i = 0; i < left.size(); ++i) {
        // Each line refers to the update by its id and carries the time of this start.
        RecordFields fields{{"time", program.system.utcTimestamp()}, {"id", left[i].id}};
        fields["event"] = done[i] ? RecordEvent::Verified : RecordEvent::Reported;
        if (done[i]) {
            fields["revision"] = left[i].toRevision;
            fields["checked"] = VerifiedAtNextStart;
        }
        lines += recordLine(fields);
    }
    // All lines are appended in one call after the loop.
    appendToUpdateRecord(*folder, lines);
}

int printUpdateHistory(Program& program) {
    System& system = program.system;
    std::optional<std::string> chosen;
    const auto folder = openUpdateRecordFolder(system, chosen);
    if (!folder) {
        system.writeConsole("The update record has no place on this system.\n");
        // Each of the three ways out returns 0: a missing or empty record is not treated as an
        // error here.
        return 0;
    }
    const auto updates = readUpdates(readUpdateRecord(*folder));
    if (updates.empty()) {
        system.writeConsole("No update is recorded in " + printableAscii(folder->pathOf(UpdateRecordFileName)) + ".\n");
        return 0;
    }
    system.writeConsole(historyTable(updates));
    return 0;
}

}  // namespace tindra
