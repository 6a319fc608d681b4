/*
 * Implements a scripted ASPI layer for tests. send picks an answer routine from each request's
 * SRB_Cmd; the routine logs the request, counts discovery records that arrive still holding reply
 * bytes, and writes the status into the record. Discovery and time-out requests finish at once. An
 * execute request becomes the single pending request and is finished by complete once virtual time
 * reaches its due time, through nextEventMs and advanceTo. Every Handle from handle() forwards
 * into the same layer, so all handles share one script and one log.
 */
#include "ScriptedAspi.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace tindra::drivetest {

namespace {

// Forwards the Aspi interface to the layer it references, so the layer must outlive every handle.
class Handle : public Aspi {
public:
    explicit Handle(ScriptedAspi& layer) : layer_(layer) {}
    std::uint32_t getSupportInfo() override { return layer_.supportWord; }
    std::uint32_t sendCommand(void* request) override { return layer_.send(request); }

private:
    ScriptedAspi& layer_;
};

// Filled into reply bytes, so a record sent again without being cleared arrives with nonzero bytes
// and counts as reused.
constexpr std::uint8_t Dirt = 0xA5;

template <std::size_t N>
bool allZero(const std::uint8_t (&bytes)[N]) {
    return std::all_of(std::begin(bytes), std::end(bytes), [](std::uint8_t b) { return b == 0; });
}

// Formats adapter and target as "ha:target", for example 0 and 3 give "0:3".
std::string address(unsigned ha, unsigned target) { return std::to_string(ha) + ":" + std::to_string(target); }

}  // namespace

// Writes upper-case two-digit hex separated by single spaces, with none at the end: {0x12, 0x00}
// gives "12 00" and a count of 0 gives "". The buffer holds two digits and the terminator.
std::string hexBytes(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        char two[4];
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        if (i) text += ' ';
        text += two;
    }
    return text;
}

std::vector<std::string> ScriptedAspi::logStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& line : log) {
        // A line shorter than the prefix compares unequal and is skipped.
        if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    }
    return found;
}

std::unique_ptr<Aspi> ScriptedAspi::handle() { return std::make_unique<Handle>(*this); }

std::uint32_t ScriptedAspi::send(void* request) {
    auto* header = static_cast<aspi::SRB_Header*>(request);
    // The header is read first only to choose the record type that the request is then cast to.
    switch (header->SRB_Cmd) {
        case aspi::SC_HA_INQUIRY: return answerHaInquiry(*static_cast<aspi::SRB_HAInquiry*>(request));
        case aspi::SC_GET_DEV_TYPE: return answerDeviceType(*static_cast<aspi::SRB_GDEVBlock*>(request));
        case aspi::SC_GETSET_TIMEOUTS: return answerTimeout(*static_cast<aspi::SRB_GetSetTimeouts*>(request));
        case aspi::SC_EXEC_SCSI_CMD: return acceptExec(*static_cast<aspi::SRB_ExecSCSICmd*>(request));
        default:
            log.push_back("unknown " + std::to_string(header->SRB_Cmd));
            header->SRB_Status = aspi::SS_INVALID_CMD;
            return aspi::SS_INVALID_CMD;
    }
}

std::uint32_t ScriptedAspi::answerHaInquiry(aspi::SRB_HAInquiry& record) {
    log.push_back("ha " + std::to_string(record.SRB_HaId));
    // Reuse is counted before any lookup, so a leftover record is counted even for an unknown
    // adapter, which only gets its status set.
    if (!allZero(record.HA_ManagerId) || !allZero(record.HA_Unique) || record.HA_Count != 0) ++reusedRecords;
    auto found = adapters.find(record.SRB_HaId);
    if (found == adapters.end()) {
        record.SRB_Status = aspi::SS_INVALID_HA;
        return aspi::SS_INVALID_HA;
    }
    // With the default table {0: 8}, adapter 0 gets HA_Count 1 and HA_Unique[3] 8.
    record.HA_Count = static_cast<std::uint8_t>(adapters.size());
    std::fill(std::begin(record.HA_ManagerId), std::end(record.HA_ManagerId), Dirt);
    std::fill(std::begin(record.HA_Unique), std::end(record.HA_Unique), Dirt);
    record.HA_Unique[3] = found->second;
    record.SRB_Status = aspi::SS_COMP;
    return aspi::SS_COMP;
}

std::uint32_t ScriptedAspi::answerDeviceType(aspi::SRB_GDEVBlock& record) {
    log.push_back("dev " + address(record.SRB_HaId, record.SRB_Target) + " lun " + std::to_string(record.SRB_Lun));
    if (record.SRB_DeviceType != 0 || record.SRB_Rsvd1 != 0) ++reusedRecords;
    auto found = devices.find({record.SRB_HaId, record.SRB_Target});
    // Only LUN 0 of a listed (adapter, target) pair answers. Any other LUN or address gets
    // DTYPE_UNKNOWN and SS_NO_DEVICE, and Rsvd1 is dirtied on both paths.
    if (record.SRB_Lun != 0 || found == devices.end()) {
        record.SRB_DeviceType = aspi::DTYPE_UNKNOWN;
        record.SRB_Rsvd1 = Dirt;
        record.SRB_Status = aspi::SS_NO_DEVICE;
        return aspi::SS_NO_DEVICE;
    }
    record.SRB_DeviceType = found->second;
    record.SRB_Rsvd1 = Dirt;
    record.SRB_Status = aspi::SS_COMP;
    return aspi::SS_COMP;
}

std::uint32_t ScriptedAspi::answerTimeout(aspi::SRB_GetSetTimeouts& record) {
    timeouts.push_back({record.SRB_HaId, record.SRB_Target, record.SRB_Lun, record.SRB_Flags, record.SRB_Timeout});
    log.push_back("timeout " + address(record.SRB_HaId, record.SRB_Target) + " " + std::to_string(record.SRB_Timeout));
    record.SRB_Status = timeoutStatus;
    return timeoutStatus;
}

std::uint32_t ScriptedAspi::acceptExec(aspi::SRB_ExecSCSICmd& record) {
    ReceivedExec received;
    // All 16 CDB bytes are copied whatever SRB_CDBLen says, while the log shows at most 16.
    std::copy(std::begin(record.CDBByte), std::end(record.CDBByte), received.cdb.begin());
    received.cdbLength = record.SRB_CDBLen;
    received.flags = record.SRB_Flags;
    received.bufferLength = record.SRB_BufLen;
    received.buffer = record.SRB_BufPointer;
    received.senseLength = record.SRB_SenseLen;
    received.haId = record.SRB_HaId;
    received.target = record.SRB_Target;
    received.lun = record.SRB_Lun;
    received.postProc = record.SRB_PostProc;
    received.sentAtMs = system_.nowMs;
    execs.push_back(received);
    log.push_back("exec " + address(record.SRB_HaId, record.SRB_Target) + " " +
                  hexBytes(record.CDBByte, record.SRB_CDBLen <= 16 ? record.SRB_CDBLen : 16));

    // Queued answers are used in order; once the queue is empty, each request gets a copy of
    // defaultAnswer.
    ExecAnswer answer = defaultAnswer;
    if (!answers.empty()) {
        answer = std::move(answers.front());
        answers.pop_front();
    }
    // Only one request is held; the new one replaces any pending record below.
    if (pending_) log.push_back("exec while another is pending");
    // The status is written through atomic_ref with release ordering, so another thread polling
    // the record sees SS_PENDING.
    std::atomic_ref<std::uint8_t>(record.SRB_Status).store(aspi::SS_PENDING, std::memory_order_release);
    pending_ = Pending{&record, std::move(answer), system_.nowMs};
    // The due time is the send time plus the duration, for example 100 + 1 gives 101.
    pending_->dueMs += pending_->answer.durationMs;
    // A zero duration finishes inside send, so the record already holds its final status although
    // send returns SS_PENDING.
    if (pending_->answer.durationMs == 0) complete();
    return aspi::SS_PENDING;
}

std::optional<std::uint64_t> ScriptedAspi::nextEventMs() const {
    if (!pending_) return std::nullopt;
    return pending_->dueMs;
}

void ScriptedAspi::advanceTo(std::uint64_t nowMs) {
    // The request completes only once its due time is at or before the new time.
    if (pending_ && pending_->dueMs <= nowMs) complete();
}

void ScriptedAspi::complete() {
    // The pending state is cleared before the record is written, so nextEventMs then reports
    // nothing.
    Pending done = std::move(*pending_);
    pending_.reset();
    aspi::SRB_ExecSCSICmd& record = *done.record;
    // Data is cut to the buffer length: 10 scripted bytes with SRB_BufLen 4 copy 4 bytes, and the
    // rest of the buffer is left alone.
    const std::size_t count = std::min<std::size_t>(done.answer.data.size(), record.SRB_BufLen);
    if (count > 0) std::copy_n(done.answer.data.begin(), count, record.SRB_BufPointer);
    if (done.answer.sense) std::copy(done.answer.sense->begin(), done.answer.sense->end(), record.SenseArea);
    // The status is stored last with release ordering, so a poller that sees it also sees the data
    // and sense written above.
    std::atomic_ref<std::uint8_t>(record.SRB_Status).store(done.answer.status, std::memory_order_release);
}

}  // namespace tindra::drivetest
