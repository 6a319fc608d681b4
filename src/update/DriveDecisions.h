// The decisions about one drive that come before anything is written to it: whether it answered
// INQUIRY, the model a drive in boot state names, the firmware line, the version, the page letter.
// The scan makes them to plan each drive (and the check reports that plan); the run makes them
// again on what the drive answers then, and writes only when they all say "update".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "update/DriveReport.h"

namespace tindra {

struct Program;
struct FirmwareSlot;

// What the drive told in one INQUIRY.
struct InquiredIdentity {
    std::string product;                     // bytes 16..31 as sent
    std::array<std::uint8_t, 4> revision{};  // bytes 32..35: two letters of the line, two digits
};

// A plan and, when it refuses, why (for the report) and what the run shows when it refuses.
struct Decision {
    DrivePlan plan = DrivePlan::Update;
    std::string reason;
    std::string message;  // the run's message box text of a refusal
    bool refused() const { return plan == DrivePlan::Refuse; }
};

inline constexpr char ReasonNoInquiry[] = "the drive does not answer INQUIRY";
inline constexpr char ReasonOtherLine[] = "the drive's firmware is of another line";
inline constexpr char ReasonPageLetter[] = "the drive's configuration page is of another firmware";
inline constexpr char ReasonNoSection[] = "no section of the package matches the drive's key field";

// The identity in TransferBuffer after an INQUIRY that succeeded.
InquiredIdentity identityIn(std::span<const std::uint8_t> transferBuffer);

// What the identity is judged against: the image's line letters (upper-cased), the version of what
// this drive would get (the plain image's, or the section matching its key) and the build's model.
struct IdentityRules {
    std::array<std::uint8_t, 2> imageLetters{};
    std::uint8_t imageVersion = 0;
    std::string targetModel;
};
// The rules for the drive at DeviceTable index `drive`, with the image version the scan found for it.
IdentityRules identityRules(const Program& program, std::uint8_t drive);

// The decisions on the drive's own identity, never on an earlier drive's: no answer refuses; a
// drive in boot state is flashed without the line and version checks unless it names another
// model of the lists; otherwise the firmware line must match and the version says whether a
// person is asked.
Decision judgeIdentity(const IdentityRules& rules, bool bootState, const std::optional<InquiredIdentity>& identity);

// With the profile's page letter 0, page byte 7 must be O, S or P in either case; a profile letter
// is written over whatever the page holds.
Decision judgePageLetter(const FirmwareSlot& slot, std::uint8_t letter);

// The exit status of an unattended run: `errorLevel`, raised to 1 when a drive the plan said would
// be updated (or flashed without checks) was not updated.
int unattendedExitStatus(const Program& program, int errorLevel);

}  // namespace tindra
