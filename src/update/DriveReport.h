// What the scan found out about each drive and what the run did with it: the content of the check's
// report and of the unattended run's result.
#pragma once

#include <cstdint>
#include <string>

namespace tindra {

// What an update would do to a drive, as the scan judges it.
enum class DrivePlan : std::uint8_t {
    NotExamined,       // the scan ended before it reached the drive, or it does not answer
    Update,            // from the drive's revision to the image's
    AskSameVersion,    // the drive has the image's version: a person is asked
    AskOlder,          // the image is older than the drive's firmware: a person is asked
    Refuse,            // not queued; `reason` says why
    FlashWithoutChecks,  // boot or safe state: queued without a command
};

// What the run did with a queued drive.
enum class DriveOutcome : std::uint8_t {
    None,          // the run did not reach it (or there was no run)
    Started,       // its update began and has not ended yet
    Updated,       // and it reports the installed revision
    SkippedByRule, // an older image or the same version, without the option that allows it
    Refused,       // a refusal ended the run on this drive (the drive's identity or an answer)
    Failed,        // an error left it not updated
    InDoubt,       // committing the image failed: its firmware is in doubt
};

struct DriveReport {
    bool listed = false;  // the drive answered the listing inquiry
    std::string identity; // vendor, product and revision as the drive reports them
    std::string revisionBefore;
    std::string revisionAfter;
    bool bootState = false;
    bool vendorCommands = false;
    // Which package section matches the drive (or why none).
    std::string section;
    // The drive's key field: "intact", "would be repaired" (the check) or "repaired".
    std::string keyField;
    DrivePlan plan = DrivePlan::NotExamined;
    std::string reason;
    DriveOutcome outcome = DriveOutcome::None;
    // The messages shown while the drive was the one worked on, one per line.
    std::string message;
};

const char* planName(DrivePlan plan);
const char* outcomeName(DriveOutcome outcome);

// Which question a drive of this firmware line would meet: none (Update) unless the image has the
// drive's second revision letter and a version not above the drive's.
DrivePlan versionPlan(std::uint8_t imageSecondLetter, std::uint8_t driveSecondLetter, std::uint8_t imageVersion,
                      std::uint8_t driveVersion);

}  // namespace tindra
