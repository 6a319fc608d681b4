// The update record: the run appends a line before each step of a drive's update that matters
// and one for its outcome, flushed and synced before the step goes on, so that a kill or a power
// loss at any moment leaves the record telling how far the drive got. It observes: a record that
// cannot be written costs a warning, never the update.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/System.h"
#include "update/RunStop.h"
#include "update/UpdateRecordLines.h"

namespace tindra {

struct Program;

// TINDRA_STATE_DIR names the record's folder in place of the platform's.
inline constexpr char StateDirectoryVariable[] = "TINDRA_STATE_DIR";
inline constexpr char UpdateRecordFileName[] = "updates.jsonl";
// Past this size the record is cut down to the last updates that fit in UpdateRecordKeptBytes.
inline constexpr std::size_t UpdateRecordLimitBytes = 64 * 1024;
inline constexpr std::size_t UpdateRecordKeptBytes = 32 * 1024;

struct UpdateRecordState {
    std::unique_ptr<TextFile> file;
    // The update of the current drive that the record holds open: its lines carry this id.
    std::string id;
    // The folder could not be written: warned once, nothing more is tried.
    bool unavailable = false;
};

// The record's folder, checked and held open: the override, else the platform's folder. nullptr
// when there is none or it is refused; `chosen` then tells whether an override was given.
std::unique_ptr<TrustedFolder> openUpdateRecordFolder(System& system, std::optional<std::string>& chosen);
// The record's text (its last part when it is very long); empty when there is none.
std::string readUpdateRecord(TrustedFolder& folder);
// Appends lines to the record outside an update (the next start's "reported"); false when the
// record cannot be written.
bool appendToUpdateRecord(TrustedFolder& folder, const std::string& lines);

// The current drive's update begins: its start line, before the first command that writes.
void recordUpdateStart(Program& program);
// Bytes a drive gave as the record writes them: what is not printable ASCII (a zero byte too,
// which ends nothing) shows as the filter's replacement, trailing blanks go.
std::string driveText(const std::uint8_t* bytes, std::size_t count);
// A device table entry as "adapter:target".
std::string deviceAddress(std::uint32_t deviceTableEntry);

// A step of the open update; the step follows the call.
void recordUpdateStep(Program& program, const char* event, const RecordFields& fields = {});
// The open update ends with `event` (verified, failed or refused).
void recordUpdateEnd(Program& program, const char* event, const RecordFields& fields = {});
// The run stops with `stop`: a failure when its exit status says so, else a refusal (a No answer
// has no message). Nothing when no update is open.
void recordUpdateStop(Program& program, const RunStop& stop);

}  // namespace tindra
