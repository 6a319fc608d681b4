/*
 * Turns drive plans and outcomes into the fixed names used in reports, and chooses the plan that a
 * version comparison gives.
 */
#include "update/DriveReport.h"

namespace tindra {

const char* planName(DrivePlan plan) {
    switch (plan) {
        case DrivePlan::NotExamined: return "not-examined";
        case DrivePlan::Update: return "update";
        case DrivePlan::AskSameVersion: return "ask-same-version";
        case DrivePlan::AskOlder: return "ask-older";
        case DrivePlan::Refuse: return "refuse";
        case DrivePlan::FlashWithoutChecks: return "flash-without-checks";
    }
    // Reached only for a value outside the enumerators, which is then reported as not examined.
    return "not-examined";
}

const char* outcomeName(DriveOutcome outcome) {
    switch (outcome) {
        case DriveOutcome::None: return "not-attempted";
        case DriveOutcome::Started: return "not-finished";
        case DriveOutcome::Updated: return "updated";
        case DriveOutcome::SkippedByRule: return "skipped";
        case DriveOutcome::Refused: return "refused";
        case DriveOutcome::Failed: return "failed";
        case DriveOutcome::InDoubt: return "in-doubt";
    }
    return "not-attempted";
}

DrivePlan versionPlan(std::uint8_t imageSecondLetter, std::uint8_t driveSecondLetter, std::uint8_t imageVersion,
                      std::uint8_t driveVersion) {
    // A different second letter updates without a question, whatever the versions. With the same
    // letter, image 12 against drive 15 gives AskOlder, 15 against 15 gives AskSameVersion, and 16
    // against 15 gives Update.
    if (imageSecondLetter != driveSecondLetter) return DrivePlan::Update;
    if (imageVersion < driveVersion) return DrivePlan::AskOlder;
    if (imageVersion == driveVersion) return DrivePlan::AskSameVersion;
    return DrivePlan::Update;
}

}  // namespace tindra
