#include "update/UpdateRecord.h"

#include <algorithm>

#include "Program.h"
#include "text/PrintableText.h"
#include "text/MessageBoxes.h"
#include "text/Messages.h"
#include "update/ModelLists.h"
#include "update/RevisionCheck.h"

namespace tindra {

namespace {

// The record is read in pieces of this size; of a record longer than ReadKeptBytes (only a file
// the program did not write grows so long) the last part is kept, and no more than ReadLimitBytes
// are read at all.
constexpr std::size_t ReadPieceBytes = 64 * 1024;
constexpr std::size_t ReadKeptBytes = 4 * UpdateRecordLimitBytes;
constexpr std::size_t ReadLimitBytes = 64 * 1024 * 1024;

const char* familyName(UploadFamily family) {
    switch (family) {
    case UploadFamily::VendorBlock: return "vendor-block";
    case UploadFamily::Package: return "package";
    case UploadFamily::TwoRegion: return "two-region";
    case UploadFamily::WriteBuffer: return "write-buffer";
    case UploadFamily::None: break;
    }
    return "none";
}

std::string driveAddress(const DriveState& drive) {
    return deviceAddress(drive.DeviceTable[drive.CurrentDrive % DeviceTableSize]);
}

// Writes `lines` and puts them on the disk before the caller goes on.
void writeDurably(TextFile& file, const std::string& lines) {
    file.write(lines);
    file.sync();
}

// A record grown past its limit is cut down to its last updates, written beside it and put in
// its place in one step, so that a kill leaves either the old record or the new one. True when
// the record was replaced (it then ends with a whole line).
bool keepRecordBounded(TrustedFolder& folder, const std::string& text) {
    if (text.size() <= UpdateRecordLimitBytes) return false;
    const std::string newName = std::string(UpdateRecordFileName) + ".new";
    auto file = folder.openFile(newName, "w");
    if (!file) return false;
    writeDurably(*file, lastUpdates(text, UpdateRecordKeptBytes));
    file->close();
    return folder.replace(newName, UpdateRecordFileName);
}

void warnUnwritable(Program& program, const std::optional<std::string>& path) {
    program.update.record.unavailable = true;
    program.frontEnd->tell(notice(path ? fillIn(MessageRecordUnwritable, {printableAscii(*path)}) : MessageRecordPlaceless));
}

// Opens the record for appending, first cutting it down when it has grown too long. A record whose
// last line was torn by a kill gets a line end first, so the new lines stay whole.
std::unique_ptr<TextFile> openForAppending(TrustedFolder& folder) {
    const std::string text = readUpdateRecord(folder);
    const bool replaced = keepRecordBounded(folder, text);
    auto file = folder.openFile(UpdateRecordFileName, "a");
    if (file && !replaced && !text.empty() && text.back() != '\n') writeDurably(*file, "\n");
    return file;
}

void writeLine(Program& program, RecordFields fields) {
    UpdateRecordState& record = program.update.record;
    if (!record.file) return;
    fields["time"] = program.system.utcTimestamp();
    fields["id"] = record.id;
    writeDurably(*record.file, recordLine(fields));
}

}  // namespace

std::string driveText(const std::uint8_t* bytes, std::size_t count) {
    std::string text = printableAscii(std::string_view(reinterpret_cast<const char*>(bytes), count));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string deviceAddress(std::uint32_t deviceTableEntry) {
    return std::to_string(tableAdapter(deviceTableEntry)) + ":" + std::to_string(tableTarget(deviceTableEntry));
}

std::unique_ptr<TrustedFolder> openUpdateRecordFolder(System& system, std::optional<std::string>& chosen) {
    chosen = system.environmentVariable(StateDirectoryVariable);
    if (chosen && chosen->empty()) chosen.reset();
    return system.openStateFolder(chosen);
}

std::string readUpdateRecord(TrustedFolder& folder) {
    auto file = folder.openFile(UpdateRecordFileName, "r");
    if (!file) return {};
    std::string text;
    for (std::size_t total = 0; total < ReadLimitBytes;) {
        const std::string piece = file->read(ReadPieceBytes);
        if (piece.empty()) break;
        total += piece.size();
        text += piece;
        if (text.size() > ReadKeptBytes) text.erase(0, text.size() - ReadKeptBytes);
    }
    file->close();
    return text;
}

bool appendToUpdateRecord(TrustedFolder& folder, const std::string& lines) {
    auto file = openForAppending(folder);
    if (!file) return false;
    writeDurably(*file, lines);
    file->close();
    return true;
}

void recordUpdateStart(Program& program) {
    UpdateRecordState& record = program.update.record;
    if (record.unavailable) return;
    if (!record.file) {
        std::optional<std::string> chosen;
        const auto folder = openUpdateRecordFolder(program.system, chosen);
        if (folder) record.file = openForAppending(*folder);
        if (!record.file) {
            // A refused or missing override is a record that cannot be written there; the
            // platform's place refused is no place at all.
            std::optional<std::string> path;
            if (folder) {
                path = folder->pathOf(UpdateRecordFileName);
            } else if (chosen) {
                path = program.system.pathInDirectory(*chosen, UpdateRecordFileName);
            }
            warnUnwritable(program, path);
            return;
        }
    }
    const DriveState& drive = program.drive;
    const UpdateState& update = program.update;
    const auto& identity = update.ListedIdentity[drive.CurrentDrive % DeviceTableSize];
    record.id = program.system.utcTimestamp() + " " + driveAddress(drive);
    writeLine(program, {{"event", RecordEvent::Start},
                        {"drive", driveAddress(drive)},
                        {"vendor", driveText(identity.data(), 8)},
                        {"product", driveText(identity.data() + 8, 16)},
                        {"revision", revisionText(update.RevisionBefore)},
                        {"installing", revisionText(update.InstalledRevision)},
                        {"family", familyName(uploadFamilyOf(targetModel(program.package)))}});
}

void recordUpdateStep(Program& program, const char* event, const RecordFields& fields) {
    if (program.update.record.id.empty()) return;
    RecordFields line = fields;
    line["event"] = event;
    writeLine(program, line);
}

void recordUpdateEnd(Program& program, const char* event, const RecordFields& fields) {
    recordUpdateStep(program, event, fields);
    program.update.record.id.clear();
}

void recordUpdateStop(Program& program, const RunStop& stop) {
    const std::int8_t level = exitLevelOf(stop.kind);
    recordUpdateEnd(program, level > 0 ? RecordEvent::Failed : RecordEvent::Refused,
                    {{"message", stop.message ? stop.message->text : std::string()}, {"exit", std::to_string(level)}});
}

}  // namespace tindra
