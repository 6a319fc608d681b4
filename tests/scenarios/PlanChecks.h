// What the check predicts against what the unattended run then did: one machine of emulated
// drives started with --check and, afresh, with --yes; the writes each drive received.
#pragma once

#include <functional>
#include <map>

#include "UnattendedFixture.h"
#include "update/DriveDecisions.h"

namespace tindra::scenarios {

// Commands that change a drive: page write, block writes and commits, WRITE BUFFER, any data out.
inline bool changesTheDrive(const sim::TraceEntry& entry) {
    if (entry.cdb.empty()) return false;
    const bool vendorWrite =
        entry.cdb.size() > 2 && entry.cdb[0] == 0xF3 && (entry.cdb[2] == 0x01 || entry.cdb[2] >= 0x80);
    return vendorWrite || entry.cdb[0] == 0x3B || (entry.direction & aspi::SRB_DIR_OUT) != 0;
}

inline std::size_t writesTo(const std::vector<sim::TraceEntry>& trace, std::uint8_t target) {
    std::size_t writes = 0;
    for (const auto& entry : trace) writes += entry.target == target && changesTheDrive(entry) ? 1 : 0;
    return writes;
}

// One start of the program on its own machine.
struct OneStart final : Unattended {
    void TestBody() override {}
};

// How a machine is built: the firmware family and its drives.
struct Machine {
    std::string family = "A";
    std::function<void(Scenario&)> drives;
};

struct DriveResult {
    DrivePlan plan = DrivePlan::NotExamined;
    std::string reason;
    DriveOutcome outcome = DriveOutcome::None;
    std::size_t writes = 0;
    bool newFirmware = false;  // runs the revision the update installs, with the carried image (plain sets)
};

struct StartResult {
    int exitStatus = -1;
    std::string document;
    std::map<std::uint8_t, DriveResult> drives;  // by target
};

inline StartResult startOn(const Machine& machine, std::vector<std::string> words,
                           const std::function<void(OneStart&)>& after = {}) {
    OneStart start;
    start.useFamily(machine.family);
    machine.drives(start);
    StartResult result;
    result.exitStatus = start.start(std::move(words));
    result.document = start.system.console;
    // The drives are at targets 0, 1, ... of adapter 0: the target is the DeviceTable index.
    for (const auto& drive : start.config.drives) {
        DriveResult& r = result.drives[drive.target];
        const DriveReport& report = start.report(drive.target);
        r.plan = report.plan;
        r.reason = report.reason;
        r.outcome = report.outcome;
        r.writes = writesTo(start.emulator->trace(), drive.target);
        const sim::DriveState state = start.driveState(drive.target);
        r.newFirmware = state.revision == drive.newRevision && state.firmwareState == sim::FirmwareState::Normal &&
                        state.commits > 0;
        // A plain image lands as it is carried (a package's section is decoded first).
        if (machine.family == "A") {
            constexpr std::size_t Uploaded = 0x1A0000;
            r.newFirmware = r.newFirmware && std::equal(start.set.image.begin(), start.set.image.begin() + Uploaded,
                                                        state.flash.begin());
        }
    }
    if (after) after(start);
    return result;
}

// What the run must have done with a drive whose plan was `plan`.
inline ::testing::AssertionResult followsThePlan(std::uint8_t target, const DriveResult& checked,
                                                 const DriveResult& done) {
    auto fail = [&] {
        return ::testing::AssertionFailure() << "drive " << int(target) << ": check " << planName(checked.plan) << " ("
                                             << checked.reason << "), --yes " << planName(done.plan) << " -> "
                                             << outcomeName(done.outcome) << " (" << done.reason << "), "
                                             << done.writes << " writes";
    };
    if (checked.plan != done.plan || checked.reason != done.reason) return fail();
    switch (done.plan) {
        case DrivePlan::Update:
        case DrivePlan::FlashWithoutChecks:
            if (done.outcome == DriveOutcome::Updated && !done.newFirmware) return fail() << ": updated, not running it";
            break;
        case DrivePlan::AskOlder:
        case DrivePlan::AskSameVersion:
            // Declined by the rule, or not reached when an error ended the run first.
            if ((done.outcome != DriveOutcome::SkippedByRule && done.outcome != DriveOutcome::None) || done.writes != 0) {
                return fail();
            }
            break;
        case DrivePlan::Refuse:
        case DrivePlan::NotExamined:
            if (done.outcome == DriveOutcome::Updated || done.writes != 0) return fail();
            break;
    }
    if (done.outcome == DriveOutcome::Updated && !done.newFirmware) return fail() << ": updated, not running it";
    const bool untouched = done.outcome == DriveOutcome::Refused || done.outcome == DriveOutcome::SkippedByRule ||
                           done.outcome == DriveOutcome::None;
    if (untouched && done.writes != 0) return fail() << ": written to";
    return ::testing::AssertionSuccess();
}

// The exit status of --yes: 0 only when every drive the plan would write to was updated; 1 when
// one of them was not; 5 when a drive's firmware is in doubt.
inline int expectedYesStatus(const StartResult& yes) {
    int status = 0;
    for (const auto& [target, drive] : yes.drives) {
        if (drive.outcome == DriveOutcome::InDoubt) return 5;
        const bool planned = drive.plan == DrivePlan::Update || drive.plan == DrivePlan::FlashWithoutChecks;
        if ((planned && drive.outcome != DriveOutcome::Updated) || drive.outcome == DriveOutcome::Failed) status = 1;
        // A package without a section for a drive ends the scan with 1.
        if (drive.reason == ReasonNoSection) status = 1;
    }
    return status;
}

}  // namespace tindra::scenarios
