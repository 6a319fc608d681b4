/*
 * Turns each command taken from a TCMU ring into an ASPI execute request for the emulator, parks
 * it with its own buffer until the drive finishes, and writes the SCSI answer back into the ring.
 * serve() takes new commands and aborts, while advanceTo() moves the emulator's clock and answers
 * what finished. Both set a per-device flag that advanceTo() hands out and clears. Short data-in
 * counts arrive through the emulator's residual observer into a map keyed by request address,
 * which answerFinished() consumes. Opcodes from the empty-drive list never reach the emulator.
 */
#include "BackstoreServer.h"

#include <algorithm>
#include <cstring>

#include "CommandSet.h"
#include "EmptyDriveAnswers.h"
#include "RingLayout.h"

namespace tindra::tcmu {
namespace {

constexpr std::uint8_t StatusGood = 0x00;
constexpr std::uint8_t StatusCheckCondition = 0x02;
constexpr std::uint8_t StatusTaskAborted = 0x40;
constexpr std::size_t FixedSenseLength = 18;

// Builds fixed-format sense from a sense key, ASC and ASCQ; byte 7 holds the additional length, 18
// - 8 = 10.
std::vector<std::uint8_t> fixedSense(const std::uint8_t (&code)[3]) {
    std::vector<std::uint8_t> sense(FixedSenseLength, 0);
    sense[0] = 0x70;  // current error, fixed format
    sense[2] = code[0];
    sense[7] = FixedSenseLength - 8;
    sense[12] = code[1];
    sense[13] = code[2];
    return sense;
}

}  // namespace

BackstoreServer::BackstoreServer(sim::Emulator& emulator) : emulator_(emulator) {
    // The request's address is the key, so a request must stay in place until its residual is
    // read; the unique_ptr in Parked keeps it there when parked_ grows.
    emulator_.observeResiduals([this](const void* request, std::uint32_t residual) { residuals_[request] = residual; });
}

// Clears the observer set in the constructor, which captures this.
BackstoreServer::~BackstoreServer() { emulator_.observeResiduals(nullptr); }

std::size_t BackstoreServer::addDevice(CommandRing& ring, std::uint8_t adapter, std::uint8_t target) {
    devices_.push_back({&ring, adapter, target});
    pendingNotify_.push_back(false);
    return devices_.size() - 1;
}

bool BackstoreServer::serve(std::size_t device, std::uint64_t nowMs) {
    emulator_.advanceTo(nowMs);
    // Kept only for ownAnswerLog_, which reports when an own answer was taken.
    servedAtMs_ = nowMs;
    CommandRing& ring = *devices_.at(device).ring;
    std::vector<RingCommand> commands;
    std::vector<RingTaskManagement> management;
    ring.take(commands, management);
    for (RingCommand& command : commands) start(device, std::move(command));
    // An abort can name a command taken in the same pass: the commands come first.
    for (const RingTaskManagement& task : management) abort(device, task.commandIds);
    return ring.valid();
}

void BackstoreServer::start(std::size_t device, RingCommand command) {
    CommandRing& ring = *devices_[device].ring;
    // An empty block gets the same MEDIUM NOT PRESENT answer and is logged with opcode 0.
    if (command.cdb.empty() || answeredAsEmptyDrive(command.cdb[0])) {
        ring.answer(command.id, {StatusCheckCondition, fixedSense(MediumNotPresent), std::nullopt});
        pendingNotify_[device] = true;
        ++emptyDriveAnswers_;
        if (ownAnswerLog_) {
            ownAnswerLog_(devices_[device].adapter, devices_[device].target,
                          command.cdb.empty() ? 0 : command.cdb[0], servedAtMs_);
        }
        return;
    }

    // The request lives on the heap so its address stays fixed while the emulator may still write
    // into it after parked_ moves its elements.
    Parked parked{device, std::move(command), std::make_unique<aspi::SRB_ExecSCSICmd>(), {}, false, false};
    aspi::SRB_ExecSCSICmd& request = *parked.request;
    std::memset(&request, 0, sizeof request);
    const RingCommand& taken = parked.command;
    // The ring's entry does not say which way the data goes: the command set does.
    const std::uint8_t direction = sim::commandDataDirection(taken.cdb);
    // Data-out bytes are copied from the ring now; other directions get a zeroed buffer of the
    // full data length, copied back only after a data-in success.
    parked.buffer = direction == aspi::SRB_DIR_OUT ? ring.gather(taken) : std::vector<std::uint8_t>(taken.dataLength);
    request.SRB_Cmd = aspi::SC_EXEC_SCSI_CMD;
    request.SRB_HaId = devices_[device].adapter;
    request.SRB_Target = devices_[device].target;
    request.SRB_Flags = direction;
    // Clamped so a data length past 32 bits does not wrap.
    request.SRB_BufLen = static_cast<std::uint32_t>(std::min<std::uint64_t>(parked.buffer.size(), UINT32_MAX));
    request.SRB_BufPointer = parked.buffer.empty() ? nullptr : parked.buffer.data();
    request.SRB_SenseLen = static_cast<std::uint8_t>(sizeof request.SenseArea);
    // The target core keeps only the length of the block's group; the drive takes 12-byte blocks.
    request.SRB_CDBLen = static_cast<std::uint8_t>(std::max<std::size_t>(taken.cdb.size(), 12));
    std::memcpy(request.CDBByte, taken.cdb.data(), std::min(taken.cdb.size(), sizeof request.CDBByte));
    emulator_.sendCommand(&request);
    // A request finished at once is answered now; one still pending, or one that timed out and so
    // went unanswered, stays parked.
    if (request.SRB_Status != aspi::SS_PENDING && answerFinished(parked)) return;
    parked_.push_back(std::move(parked));
}

// Returns false only for a host time-out: the command then stays parked and unanswered until an
// abort names it.
bool BackstoreServer::answerFinished(Parked& parked) {
    const aspi::SRB_ExecSCSICmd& request = *parked.request;
    CommandRing& ring = *devices_[parked.device].ring;
    RingAnswer answer;
    const auto residual = residuals_.find(&request);
    if (residual != residuals_.end()) {
        // The drive sent fewer bytes than the initiator's buffer holds: the kernel reports the rest.
        const std::size_t unsent = std::min<std::size_t>(residual->second, parked.buffer.size());
        answer.readLength = static_cast<std::uint32_t>(parked.buffer.size() - unsent);
        residuals_.erase(residual);
    }
    if (request.SRB_Status == aspi::SS_COMP) {
        if (request.SRB_Flags == aspi::SRB_DIR_IN) ring.scatter(parked.command, parked.buffer);
        answer.status = StatusGood;
    } else if (request.SRB_HaStat == aspi::HASTAT_TIMEOUT) {
        parked.neverAnswered = true;
        return false;
    } else if (request.SRB_TargStat == aspi::STATUS_CHKCOND) {
        answer.status = StatusCheckCondition;
        // The whole sense area goes out, padded to at least 18 bytes.
        answer.sense.assign(request.SenseArea, request.SenseArea + sizeof request.SenseArea);
        answer.sense.resize(std::max<std::size_t>(answer.sense.size(), FixedSenseLength), 0);
    } else {
        // No drive behind the device: LOGICAL UNIT NOT SUPPORTED.
        const std::uint8_t notSupported[3] = {0x05, 0x25, 0x00};
        answer.status = StatusCheckCondition;
        answer.sense = fixedSense(notSupported);
    }
    ring.answer(parked.command.id, answer);
    pendingNotify_[parked.device] = true;
    return true;
}

// Each named command gets TASK ABORTED at once, and a command already marked aborted is skipped so
// a repeated id is not answered twice; finished requests leave parked_, pending ones stay marked
// until the drive lets go.
void BackstoreServer::abort(std::size_t device, const std::vector<std::uint16_t>& ids) {
    CommandRing& ring = *devices_[device].ring;
    for (auto it = parked_.begin(); it != parked_.end();) {
        const bool named = it->device == device && !it->aborted &&
                           std::find(ids.begin(), ids.end(), it->command.id) != ids.end();
        if (!named) {
            ++it;
            continue;
        }
        // The kernel waits for the aborted command to end; its status goes nowhere.
        ring.answer(it->command.id, {StatusTaskAborted, {}, std::nullopt});
        pendingNotify_[device] = true;
        ++aborted_;
        if (it->request->SRB_Status == aspi::SS_PENDING) {
            it->aborted = true;  // the drive still works on it and writes into the request
            ++it;
        } else {
            it = parked_.erase(it);
        }
    }
}

void BackstoreServer::advanceTo(std::uint64_t nowMs, std::vector<bool>& answered) {
    emulator_.advanceTo(nowMs);
    for (auto it = parked_.begin(); it != parked_.end();) {
        const bool finished = it->request->SRB_Status != aspi::SS_PENDING;
        // An aborted request is dropped with any residual left for it, since its answer already
        // went into the ring.
        if (finished && it->aborted) {
            residuals_.erase(it->request.get());
            it = parked_.erase(it);
        } else if (finished && !it->neverAnswered && answerFinished(*it)) {
            it = parked_.erase(it);
        } else {
            ++it;
        }
    }
    // Handed out and reset, so each pass leads to at most one notification per device.
    answered = pendingNotify_;
    std::fill(pendingNotify_.begin(), pendingNotify_.end(), false);
}

}  // namespace tindra::tcmu
