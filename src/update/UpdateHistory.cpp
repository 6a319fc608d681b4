#include "update/UpdateHistory.h"

#include <algorithm>
#include <array>

#include "Program.h"
#include "shell/MessageBoxes.h"
#include "shell/Messages.h"
#include "text/PrintableText.h"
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
    if (event == RecordEvent::Start) return "it stopped while the configuration page was adjusted";
    if (event == RecordEvent::Blocks) return "it stopped while the firmware blocks were sent";
    if (event == RecordEvent::Commit) return "it stopped while the drive took the new firmware over";
    if (event == RecordEvent::Reload) return "it stopped while the drive reloaded";
    if (event == RecordEvent::Failed) return "it ended with \"" + oneLine(update.message) + "\"";
    return "it stopped after \"" + event + "\"";
}

std::string outcome(const RecordedUpdate& update) {
    const std::string& event = update.lastEvent;
    if (event == RecordEvent::Verified) return "verified";
    if (event == RecordEvent::Refused) return update.message.empty() ? "declined" : "refused: " + oneLine(update.message);
    std::string text = event == RecordEvent::Failed ? "failed (exit " + update.exitStatus + "): " + oneLine(update.message)
                                                    : "did not finish (" + event + ")";
    if (update.reported) text += ", reported";
    return text;
}

std::string identity(const RecordedUpdate& update) {
    if (update.vendor.empty()) return update.product;
    return update.product.empty() ? update.vendor : update.vendor + " " + update.product;
}

std::vector<RecordedUpdate> unreported(const std::vector<RecordedUpdate>& updates) {
    std::vector<RecordedUpdate> left;
    std::copy_if(updates.begin(), updates.end(), std::back_inserter(left),
                 [](const RecordedUpdate& u) { return !u.finished() && !u.reported; });
    return left;
}

}  // namespace

std::string unfinishedNotice(const std::vector<RecordedUpdate>& updates) {
    std::string text;
    for (const RecordedUpdate& update : updates) {
        text += fillIn(MessageUnfinishedUpdate,
                       {printableAscii(update.drive), printableAscii(identity(update)), printableAscii(update.fromRevision),
                        printableAscii(update.toRevision), printableAscii(update.started), printableAscii(howFar(update))}) +
                "\n";
    }
    return text + MessageUnfinishedAdvice;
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
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    std::string table;
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        table += line + "\n";
    }
    return table;
}

void reportUnfinishedUpdates(Program& program) {
    std::optional<std::string> chosen;
    const auto folder = openUpdateRecordFolder(program.system, chosen);
    if (!folder) return;
    const auto left = unreported(readUpdates(readUpdateRecord(*folder)));
    if (left.empty()) return;
    program.shell.UnfinishedNotice = unfinishedNotice(left);
    program.ui.showMessage(notice(program.shell.UnfinishedNotice));
    // The check only looks: the next window start still tells of these.
    if (program.shell.options.mode == RunMode::Check) return;
    std::string lines;
    for (const RecordedUpdate& update : left) {
        lines += recordLine({{"time", program.system.utcTimestamp()}, {"id", update.id}, {"event", RecordEvent::Reported}});
    }
    appendToUpdateRecord(*folder, lines);
}

int printUpdateHistory(Program& program) {
    System& system = program.system;
    std::optional<std::string> chosen;
    const auto folder = openUpdateRecordFolder(system, chosen);
    if (!folder) {
        system.writeConsole("The update record has no place on this system.\n");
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
