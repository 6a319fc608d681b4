#include "update/RunEnd.h"

#include "Program.h"
#include "update/DriveGuard.h"
#include "update/UpdateRecord.h"

namespace tindra {

namespace {

DriveOutcome outcomeOf(StopKind kind) {
    switch (kind) {
        case StopKind::Refusal: return DriveOutcome::Refused;
        case StopKind::Failure: return DriveOutcome::Failed;
        case StopKind::FirmwareInDoubt: return DriveOutcome::InDoubt;
    }
    return DriveOutcome::Failed;
}

}  // namespace

void endRun(Program& program, const RunStop& stop) {
    releaseHeldDrive(program);
    recordUpdateStop(program, stop);
    program.update.Stop = stop;
    program.frontEnd->present(stop);
    // The drive under update ends as the stop says; the front-ends read this, never work it out.
    DriveReport& report = program.update.Reports[program.drive.CurrentDrive % DeviceTableSize];
    if (report.outcome == DriveOutcome::Started) report.outcome = outcomeOf(stop.kind);
}

}  // namespace tindra
