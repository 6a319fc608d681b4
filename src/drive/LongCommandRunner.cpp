// The long path of executeRequest: a worker thread sends DriveRequest while the window thread
// waits in one-second slices, telling the front-end of each, and judges the time-out afterwards.
#include "Program.h"
#include "drive/Command.h"
#include "drive/PendingStatus.h"

namespace tindra {

namespace {

constexpr std::uint32_t WaitSliceMs = 1000;
constexpr std::uint32_t WorkerArgument = 1;

}  // namespace

bool executeLongRequest(Program& program) {
    DriveState& drive = program.drive;
    const std::uint32_t timeoutSeconds = program.package.timeoutSeconds;

    // Its result does not matter: a failure text is replaced at once.
    setTargetTimeout(program, timeoutSeconds);
    drive.waits->longCommandStarted();

    drive.RequestInFlight = true;
    const std::uint64_t startedMs = program.system.tickMs();
    auto worker = program.system.startWorker([&program] { return longCommandWorker(program, WorkerArgument); });
    if (!worker) {
        drive.RequestInFlight = false;
        return false;
    }

    // The request is never abandoned: the layer's time-out for the target ends one the drive
    // does not complete. Events handled meanwhile find RequestInFlight set and send nothing.
    std::uint32_t expiredSlices = 0;
    while (!worker->waitFor(WaitSliceMs)) {
        drive.waits->longCommandSecond();
        ++expiredSlices;
        drive.waits->pump();
    }
    worker->close();
    worker.reset();
    drive.RequestInFlight = false;
    program.record.executed(drive.DriveRequest, drive.TransferBuffer, startedMs, RequestPath::Long);

    // More than T slices ran out: the drive took longer than about T + 1 seconds.
    const bool timedOut = expiredSlices > timeoutSeconds;
    drive.waits->longCommandEnded(timedOut);
    return !timedOut && drive.CommandFailed == 0;
}

std::uint32_t longCommandWorker(Program& program, std::uint32_t argument) {
    if (argument == 0) return 0;
    DriveState& drive = program.drive;
    // Runs off the window thread: touches DriveRequest, the layer and CommandFailed, never the window.
    if (!drive.AspiLibrary) {
        drive.CommandFailed = 1;
        return 0;
    }
    drive.AspiLibrary->sendCommand(&drive.DriveRequest);
    if (waitWhilePending(program.system, drive.DriveRequest) != aspi::SS_COMP) drive.CommandFailed = 1;
    return 0;
}

}  // namespace tindra
