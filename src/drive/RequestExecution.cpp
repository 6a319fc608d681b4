// Executing one SCSI request through the ASPI layer: preparing DriveRequest, the short path, and
// the per-target time-out.
#include <cstring>

#include "Program.h"
#include "drive/Command.h"
#include "drive/PendingStatus.h"
#include "drive/ReadOnlyRequests.h"

namespace tindra {

namespace {

constexpr std::uint8_t CdbLength = 12;
// The first short execution of a run gives its drive this ASPI time-out.
constexpr std::uint32_t FirstRequestTimeoutSeconds = 7;

bool addressedDriveInTable(const DriveState& drive) { return drive.CurrentDrive < DeviceTableSize; }

bool executeShortRequest(Program& program) {
    DriveState& drive = program.drive;
    if (drive.TimeoutPending != 0) {
        drive.TimeoutPending = 0;
        setTargetTimeout(program, FirstRequestTimeoutSeconds);
    }

    drive.RequestInFlight = true;
    const std::uint64_t startedMs = program.system.tickMs();
    drive.AspiLibrary->sendCommand(&drive.DriveRequest);
    waitWhilePending(program.system, drive.DriveRequest);
    // Let the window repaint between commands. Events that run here find RequestInFlight set and
    // send nothing, so the sense bytes and the status read below are still this request's.
    drive.waits->pump();
    drive.RequestInFlight = false;

    std::memcpy(drive.SenseData.data(), drive.DriveRequest.SenseArea, sizeof drive.DriveRequest.SenseArea);
    program.record.executed(drive.DriveRequest, drive.TransferBuffer, startedMs, RequestPath::Short);
    return readRequestStatus(drive.DriveRequest) == aspi::SS_COMP;
}

}  // namespace

static_assert(sizeof(aspi::SRB_ExecSCSICmd::SenseArea) <= SenseDataSize);

void prepareRequest(Program& program) {
    DriveState& drive = program.drive;
    // DriveRequest belongs to the request in flight until it has been judged.
    if (drive.RequestInFlight) return;

    // Everything before the sense area; the sense bytes of the last request stay.
    std::memset(&drive.DriveRequest, 0, aspi::ExecHeadSize);
    const std::uint32_t entry = addressedDriveInTable(drive) ? drive.DeviceTable[drive.CurrentDrive] : 0;
    drive.DriveRequest.SRB_HaId = tableAdapter(entry);
    drive.DriveRequest.SRB_Target = tableTarget(entry);
    drive.DriveRequest.SRB_Cmd = aspi::SC_EXEC_SCSI_CMD;
    drive.DriveRequest.SRB_BufPointer = drive.TransferBuffer.data();
    drive.DriveRequest.SRB_SenseLen = static_cast<std::uint8_t>(aspi::SENSE_LEN);
    drive.DriveRequest.SRB_CDBLen = CdbLength;
}

bool executeRequest(Program& program) {
    DriveState& drive = program.drive;
    // A window event running inside another request's wait: that request owns DriveRequest and
    // CommandFailed, so this one is refused before it touches either.
    if (drive.RequestInFlight) return false;
    drive.CommandFailed = 0;
    // After quitApplication the layer is gone and nothing more is sent.
    if (!drive.AspiLibrary) return false;
    if (!addressedDriveInTable(drive)) return false;
    // Whatever a caller asks for, the check mode never writes to a drive.
    if (drive.ReadOnly && !isReadOnlyRequest(drive.DriveRequest)) {
        drive.RefusedRequests.push_back(commandBlockText(drive.DriveRequest));
        return false;
    }
    if (drive.LongCommandFlag != 0) return executeLongRequest(program);
    return executeShortRequest(program);
}

bool setTargetTimeout(Program& program, std::uint32_t seconds) {
    DriveState& drive = program.drive;
    if (drive.RequestInFlight || !drive.AspiLibrary) return false;

    aspi::SRB_GetSetTimeouts record{};
    record.SRB_Cmd = aspi::SC_GETSET_TIMEOUTS;
    record.SRB_Flags = aspi::SRB_DIR_OUT;  // set, not get
    record.SRB_HaId = drive.DriveRequest.SRB_HaId;
    record.SRB_Target = drive.DriveRequest.SRB_Target;
    record.SRB_Lun = drive.DriveRequest.SRB_Lun;
    // Half-seconds; a count too large for the field gets the longest time-out rather than a wrapped one.
    record.SRB_Timeout = seconds > UINT32_MAX / 2 ? UINT32_MAX : seconds * 2;

    const std::uint64_t startedMs = program.system.tickMs();
    drive.AspiLibrary->sendCommand(&record);
    program.record.timeoutSet(record, startedMs);
    // The layer completes a time-out record before it returns.
    if (record.SRB_Status == aspi::SS_COMP) return true;
    drive.waits->timeoutNotSet();
    return false;
}

}  // namespace tindra
