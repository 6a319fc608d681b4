// The lines of the update record and what they say when read back. Each line is one JSON object
// of string and whole-number values; docs/update-record.md describes them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tindra {

// The events, in the order a drive's update meets them. Each is written before the step it
// announces, except the outcomes (verified, failed, refused) and reported.
namespace RecordEvent {
inline constexpr char Start[] = "start";        // identity; the page adjustment follows
inline constexpr char Blocks[] = "blocks";      // the image's blocks are about to be sent
inline constexpr char Commit[] = "commit";      // the drive is about to take the image over
inline constexpr char Reload[] = "reload";      // the wait for the drive to come back
inline constexpr char Verified[] = "verified";  // the drive reports the installed revision
inline constexpr char Failed[] = "failed";      // a stop after the first write; the firmware is in doubt
inline constexpr char Refused[] = "refused";    // a refusal or a No after the first write; no block was sent
inline constexpr char Reported[] = "reported";  // the next start has told the user
}  // namespace RecordEvent

// The `checked` field of a `verified` line that a later start wrote, not the update's own run.
inline constexpr char VerifiedAtNextStart[] = "next start";

using RecordFields = std::map<std::string, std::string>;

// One line: {"time":...,"id":...,"event":...,<fields>} and a line end. Values that are whole
// numbers are written as numbers.
std::string recordLine(const RecordFields& fields);
// The fields of one line; nothing for a line that is not one whole object (a torn last line).
std::optional<RecordFields> parseRecordLine(std::string_view line);

// One drive's update as the record tells it.
struct RecordedUpdate {
    std::string id;
    std::string started;  // UTC time of its start line
    std::string drive;    // adapter:target
    std::string vendor;
    std::string product;
    std::string fromRevision;
    std::string toRevision;
    std::string family;
    std::string lastEvent;
    std::string message;  // of a failed or refused end
    std::string exitStatus;
    bool reported = false;
    // Verified by a later start, which found the drive reporting the revision being installed.
    bool verifiedLater = false;

    // Ended with the drive checked, or with a refusal before any block.
    bool finished() const;
};

// Every update in the record, oldest first; lines that do not read, or that belong to no start
// line, are passed over.
std::vector<RecordedUpdate> readUpdates(std::string_view text);

// The text of the updates whose lines all fit in `budget` bytes, newest kept, whole updates only;
// the record is cut down to this when it grows too long.
std::string lastUpdates(std::string_view text, std::size_t budget);

}  // namespace tindra
