/*
 * Emulates an ASPI manager over configured emulated drives on a virtual clock that moves only
 * through advanceTo. sendCommand takes an SRB under the mutex and answers adapter inquiry, device
 * type, timeout and unknown requests at once. A SCSI command instead gets its outcome from the
 * drive immediately, is marked pending and is queued with a due time. advanceTo completes the due
 * requests in order of due time, then arrival, and fills the SRB before setting its status last.
 * Each request becomes a trace entry that is written as a JSON line once finished. Drive state
 * persists across runs: changed flash files are written before the state file, and block writes
 * can defer saving until a later change or destruction.
 */
#include "Emulator.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Sha256.h"
#include "layer/AspiRecords.h"

namespace tindra::sim {
namespace {

// The status byte is polled by the program from another thread: written last, with release order.
void setStatus(std::uint8_t& status, std::uint8_t value) {
    std::atomic_ref<std::uint8_t>(status).store(value, std::memory_order_release);
}

// Copies a C string into a fixed-width field, cutting longer text and padding with spaces.
void putText(std::uint8_t* out, std::size_t width, const char* text) {
    const std::size_t length = std::strlen(text);
    for (std::size_t i = 0; i < width; ++i) {
        out[i] = i < length ? static_cast<std::uint8_t>(text[i]) : static_cast<std::uint8_t>(' ');
    }
}

}  // namespace

Emulator::Emulator(SimConfig config) : config_(std::move(config)) {
    for (const DriveConfig& drive : config_.drives) {
        // Drives are keyed by adapter and target, and a later drive with the same address replaces
        // the earlier one.
        drives_[{drive.adapter, drive.target}] = std::make_unique<EmulatedDrive>(drive, config_.latencyMs);
    }
    if (!config_.tracePath.empty()) {
        // Append mode makes the trace of successive runs accumulate in one file. If opening fails,
        // tracing stays off because finishTrace skips a null file.
        traceFile_ = std::fopen(config_.tracePath.c_str(), "a");
        if (traceFile_ == nullptr) problems_.push_back("cannot open the trace file " + config_.tracePath);
    }
    // State loading happens after the drives exist, so the loaded states apply to them.
    loadState();
}

Emulator::~Emulator() {
    // Deferred block writes leave flash unsaved, so it is saved here on the way out.
    if (!unsavedFlash_.empty()) saveState();
    if (traceFile_ != nullptr) std::fclose(traceFile_);
}

// Once this is set, block writes no longer save the state. Their flash waits in unsavedFlash_
// until the next other state change or destruction.
void Emulator::deferFlashWrites() {
    std::lock_guard lock(mutex_);
    deferFlashWrites_ = true;
}

// The observer is called from complete with the request and its residual while the mutex is held.
void Emulator::observeResiduals(ResidualObserver observer) {
    std::lock_guard lock(mutex_);
    residualObserver_ = std::move(observer);
}

EmulatedDrive* Emulator::findDrive(std::uint8_t adapter, std::uint8_t target) {
    const auto found = drives_.find({adapter, target});
    return found == drives_.end() ? nullptr : found->second.get();
}

const EmulatedDrive* Emulator::findDrive(std::uint8_t adapter, std::uint8_t target) const {
    const auto found = drives_.find({adapter, target});
    return found == drives_.end() ? nullptr : found->second.get();
}

std::uint32_t Emulator::getSupportInfo() {
    std::lock_guard lock(mutex_);
    // The adapter count is cast to a byte. Configured values override both the count and the
    // status.
    const std::uint8_t count = config_.supportCount.value_or(static_cast<std::uint8_t>(config_.adapters.size()));
    const std::uint8_t status =
        config_.supportStatus.value_or(config_.adapters.empty() ? aspi::SS_NO_ADAPTERS : aspi::SS_COMP);
    // The status goes in bits 8 to 15 and the count in bits 0 to 7: two adapters without overrides
    // give (SS_COMP << 8) | 2.
    return static_cast<std::uint32_t>(status) << 8 | count;
}

std::uint32_t Emulator::sendCommand(void* request) {
    // A null request returns at once, before the lock is taken and without a trace entry.
    if (request == nullptr) return aspi::SS_INVALID_SRB;
    std::lock_guard lock(mutex_);
    auto* header = static_cast<aspi::SRB_Header*>(request);
    TraceEntry entry;
    // Both times start at now, and only executed SCSI commands later move completedMs.
    entry.receivedMs = now_;
    entry.completedMs = now_;
    entry.request = header->SRB_Cmd;
    entry.adapter = header->SRB_HaId;
    switch (header->SRB_Cmd) {
    case aspi::SC_HA_INQUIRY: return adapterInquiry(request, entry);
    case aspi::SC_GET_DEV_TYPE: return deviceType(request, entry);
    case aspi::SC_GETSET_TIMEOUTS: return timeouts(request, entry);
    case aspi::SC_EXEC_SCSI_CMD: return execute(request, entry);
    default:
        setStatus(header->SRB_Status, aspi::SS_INVALID_CMD);
        entry.status = aspi::SS_INVALID_CMD;
        record(std::move(entry), true);
        return aspi::SS_INVALID_CMD;
    }
}

std::uint32_t Emulator::adapterInquiry(void* request, TraceEntry& entry) {
    auto* srb = static_cast<aspi::SRB_HAInquiry*>(request);
    std::uint8_t status = aspi::SS_INVALID_HA;
    // An adapter index outside the list, or one configured not to answer, leaves the SRB fields
    // untouched and returns SS_INVALID_HA.
    if (srb->SRB_HaId < config_.adapters.size() && config_.adapters[srb->SRB_HaId].answers) {
        const AdapterConfig& adapter = config_.adapters[srb->SRB_HaId];
        srb->HA_Count = static_cast<std::uint8_t>(config_.adapters.size());
        srb->HA_SCSI_ID = adapter.scsiId;
        putText(srb->HA_ManagerId, sizeof srb->HA_ManagerId, "TINDRA SIM ASPI");
        putText(srb->HA_Identifier, sizeof srb->HA_Identifier, "EMULATED HA");
        std::memset(srb->HA_Unique, 0, sizeof srb->HA_Unique);
        // Of HA_Unique, only byte 3 is set, to the adapter's target count; the other bytes are
        // zero.
        srb->HA_Unique[3] = adapter.maxTargets;
        status = aspi::SS_COMP;
    }
    setStatus(srb->SRB_Status, status);
    entry.status = status;
    record(std::move(entry), true);
    return status;
}

std::uint32_t Emulator::deviceType(void* request, TraceEntry& entry) {
    auto* srb = static_cast<aspi::SRB_GDEVBlock*>(request);
    entry.target = srb->SRB_Target;
    entry.lun = srb->SRB_Lun;
    std::uint8_t status = aspi::SS_INVALID_HA;
    if (srb->SRB_HaId < config_.adapters.size()) {
        const EmulatedDrive* drive = findDrive(srb->SRB_HaId, srb->SRB_Target);
        // Only LUN 0 of a configured drive exists; other LUNs give SS_NO_DEVICE, as does a missing
        // drive.
        if (drive != nullptr && srb->SRB_Lun == 0) {
            srb->SRB_DeviceType = drive->config().deviceType;
            status = aspi::SS_COMP;
        } else {
            status = aspi::SS_NO_DEVICE;
        }
    }
    setStatus(srb->SRB_Status, status);
    entry.status = status;
    record(std::move(entry), true);
    return status;
}

std::uint32_t Emulator::timeouts(void* request, TraceEntry& entry) {
    auto* srb = static_cast<aspi::SRB_GetSetTimeouts*>(request);
    entry.target = srb->SRB_Target;
    entry.lun = srb->SRB_Lun;
    entry.direction = srb->SRB_Flags;
    entry.timeout = srb->SRB_Timeout;
    std::uint8_t status = aspi::SS_INVALID_HA;
    if (srb->SRB_HaId < config_.adapters.size()) {
        const DriveAddress address{srb->SRB_HaId, srb->SRB_Target};
        if (findDrive(address.first, address.second) == nullptr || srb->SRB_Lun != 0) {
            status = aspi::SS_NO_DEVICE;
        } else if (srb->SRB_Flags == aspi::SRB_DIR_OUT) {
            timeouts_[address] = srb->SRB_Timeout;
            status = aspi::SS_COMP;
        } else if (srb->SRB_Flags == aspi::SRB_DIR_IN) {
            srb->SRB_Timeout = static_cast<std::uint32_t>(timeoutMs(address.first, address.second) / 500);
            status = aspi::SS_COMP;
        } else {
            status = aspi::SS_INVALID_SRB;
        }
    }
    setStatus(srb->SRB_Status, status);
    entry.status = status;
    record(std::move(entry), true);
    return status;
}

std::uint64_t Emulator::timeoutMs(std::uint8_t adapter, std::uint8_t target) const {
    const auto found = timeouts_.find({adapter, target});
    // A stored 0 counts as unset and falls back to the default, so 30 default seconds give 30000
    // ms.
    if (found != timeouts_.end() && found->second != 0) return std::uint64_t{found->second} * 500;
    return std::uint64_t{config_.defaultTimeoutSeconds} * 1000;
}

std::uint32_t Emulator::execute(void* request, TraceEntry& entry) {
    auto* srb = static_cast<aspi::SRB_ExecSCSICmd*>(request);
    entry.target = srb->SRB_Target;
    entry.lun = srb->SRB_Lun;
    // Only the direction bits of the flags are kept for the trace and the drive.
    entry.direction = srb->SRB_Flags & (aspi::SRB_DIR_IN | aspi::SRB_DIR_OUT);
    entry.length = srb->SRB_BufLen;
    entry.cdb.assign(srb->CDBByte, srb->CDBByte + std::min<std::size_t>(srb->SRB_CDBLen, sizeof srb->CDBByte));
    if (entry.direction == aspi::SRB_DIR_OUT && srb->SRB_BufLen != 0 && srb->SRB_BufPointer != nullptr) {
        // The data-out payload is recorded by its hash, not its bytes.
        entry.dataSha256 = sha256Hex(srb->SRB_BufPointer, srb->SRB_BufLen);
    }

    EmulatedDrive* drive = srb->SRB_HaId < config_.adapters.size() ? findDrive(srb->SRB_HaId, srb->SRB_Target) : nullptr;
    // A missing drive is answered at once with a selection timeout and is never queued; the status
    // tells an unknown adapter apart from a missing device.
    if (drive == nullptr || srb->SRB_Lun != 0) {
        const std::uint8_t status = srb->SRB_HaId < config_.adapters.size() ? aspi::SS_NO_DEVICE : aspi::SS_INVALID_HA;
        srb->SRB_HaStat = aspi::HASTAT_SEL_TO;
        setStatus(srb->SRB_Status, status);
        entry.status = status;
        record(std::move(entry), true);
        return status;
    }

    CommandBlock block;
    block.cdb = srb->CDBByte;
    block.cdbLength = srb->SRB_CDBLen;
    block.direction = srb->SRB_Flags & (aspi::SRB_DIR_IN | aspi::SRB_DIR_OUT);
    block.dataOut = srb->SRB_BufPointer;
    block.bufferLength = srb->SRB_BufLen;
    // A command waits for the drive's earlier commands: with now at 100, busyUntilMs at 600 and an
    // outcome of 50 ms, it starts at 600 and is due at 650.
    const std::uint64_t start = std::max(now_, drive->busyUntilMs);
    CommandOutcome outcome = drive->execute(block, start);
    // An unanswered command holds the target for its full timeout.
    const std::uint64_t duration = outcome.result == CommandOutcome::Result::NoAnswer
                                       ? timeoutMs(srb->SRB_HaId, srb->SRB_Target)
                                       : outcome.durationMs;
    drive->busyUntilMs = start + duration;
    // These flags are copied before the outcome is moved into the queue.
    const bool changed = outcome.stateChanged;
    const bool flashChanged = outcome.flashChanged;
    const bool blockWrite = outcome.blockWrite;
    const DriveAddress address{srb->SRB_HaId, srb->SRB_Target};

    // The caller sees SS_PENDING until advanceTo completes the request. Its trace entry is stored
    // unfinished, and its index lets complete fill it in.
    setStatus(srb->SRB_Status, aspi::SS_PENDING);
    entry.status = aspi::SS_PENDING;
    record(std::move(entry), false);
    // sequence_ breaks ties between requests due at the same time.
    inFlight_.push_back({request, start + duration, sequence_++, trace_.size() - 1, std::move(outcome)});
    if (flashChanged) {
        // Dropping the cached hash makes saveState hash the new flash, and the address marks a
        // flash file to write.
        flashHashes_.erase(address);
        unsavedFlash_.insert(address);
    }
    // Every state change is saved at once, except block writes while deferral is on.
    if (changed && !(blockWrite && deferFlashWrites_)) saveState();
    return aspi::SS_PENDING;
}

// Yields the earliest due time of queued requests and of drive reload ends after now, or nullopt
// when nothing is pending. Dead and gone times are not included.
std::optional<std::uint64_t> Emulator::nextEventMs() const {
    std::lock_guard lock(mutex_);
    std::optional<std::uint64_t> next;
    for (const InFlight& flight : inFlight_) {
        if (!next || flight.dueMs < *next) next = flight.dueMs;
    }
    for (const auto& [address, drive] : drives_) {
        const auto change = drive->nextStateChangeAfter(now_);
        if (change && (!next || *change < *next)) next = change;
    }
    return next;
}

void Emulator::advanceTo(std::uint64_t nowMs) {
    std::lock_guard lock(mutex_);
    // A time before the current clock is ignored, so the clock never goes back.
    if (nowMs < now_) return;
    now_ = nowMs;
    std::vector<InFlight> due;
    for (auto it = inFlight_.begin(); it != inFlight_.end();) {
        if (it->dueMs <= nowMs) {
            due.push_back(std::move(*it));
            it = inFlight_.erase(it);
        } else {
            ++it;
        }
    }
    // Sorting by due time and then arrival makes the completion order independent of the queue
    // order.
    std::sort(due.begin(), due.end(), [](const InFlight& a, const InFlight& b) {
        return a.dueMs != b.dueMs ? a.dueMs < b.dueMs : a.sequence < b.sequence;
    });
    for (InFlight& flight : due) complete(flight);
}

void Emulator::complete(InFlight& flight) {
    auto* srb = static_cast<aspi::SRB_ExecSCSICmd*>(flight.request);
    TraceEntry& entry = trace_[flight.traceIndex];
    entry.completedMs = flight.dueMs;
    std::uint8_t status = aspi::SS_COMP;
    switch (flight.outcome.result) {
    case CommandOutcome::Result::Good: {
        // Only as many bytes as both the outcome and the buffer hold are copied.
        const std::size_t count = std::min<std::size_t>(flight.outcome.dataIn.size(), srb->SRB_BufLen);
        if (count != 0 && srb->SRB_BufPointer != nullptr) {
            std::memcpy(srb->SRB_BufPointer, flight.outcome.dataIn.data(), count);
        }
        srb->SRB_HaStat = aspi::HASTAT_OK;
        srb->SRB_TargStat = aspi::STATUS_GOOD;
        // An INQUIRY asking 36 bytes into a 96-byte buffer leaves a residual of 60, which goes to
        // the trace and the observer; data-out commands never get a residual.
        if ((srb->SRB_Flags & aspi::SRB_DIR_IN) != 0 && count < srb->SRB_BufLen) {
            entry.residual = static_cast<std::uint32_t>(srb->SRB_BufLen - count);
            if (residualObserver_) residualObserver_(flight.request, entry.residual);
        }
        break;
    }
    case CommandOutcome::Result::CheckCondition: {
        // Fixed-format sense data is copied up to the requested sense length and capped at the
        // SRB's sense area.
        std::uint8_t sense[18] = {};
        sense[0] = 0x70;  // current error, fixed format
        sense[2] = flight.outcome.sense.key;
        sense[7] = 10;    // additional sense length
        sense[12] = flight.outcome.sense.asc;
        sense[13] = flight.outcome.sense.ascq;
        std::memcpy(srb->SenseArea, sense, std::min<std::size_t>(srb->SRB_SenseLen, sizeof srb->SenseArea));
        srb->SRB_HaStat = aspi::HASTAT_OK;
        srb->SRB_TargStat = aspi::STATUS_CHKCOND;
        entry.sense = flight.outcome.sense;
        status = aspi::SS_ERR;
        break;
    }
    case CommandOutcome::Result::NoAnswer:
        srb->SRB_HaStat = aspi::HASTAT_TIMEOUT;
        srb->SRB_TargStat = aspi::STATUS_GOOD;
        status = aspi::SS_ERR;
        break;
    case CommandOutcome::Result::Gone:
        srb->SRB_HaStat = aspi::HASTAT_SEL_TO;
        srb->SRB_TargStat = aspi::STATUS_GOOD;
        status = aspi::SS_ERR;
        break;
    }
    entry.status = status;
    // The status is written last, after every other SRB field, so a poller sees a complete record.
    setStatus(srb->SRB_Status, status);
    finishTrace(flight.traceIndex);
}

void Emulator::record(TraceEntry entry, bool finished) {
    trace_.push_back(std::move(entry));
    if (finished) finishTrace(trace_.size() - 1);
}

// One JSON line per finished entry, flushed each time. The file follows finish order, so a pending
// command appears after commands that finished later.
void Emulator::finishTrace(std::size_t index) {
    if (traceFile_ == nullptr) return;
    const std::string line = toJsonLine(trace_[index]) + "\n";
    std::fputs(line.c_str(), traceFile_);
    std::fflush(traceFile_);
}

std::uint64_t Emulator::nowMs() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::size_t Emulator::requestsInFlight() const {
    std::lock_guard lock(mutex_);
    return inFlight_.size();
}

// The trace is returned as a copy taken under the lock.
std::vector<TraceEntry> Emulator::trace() const {
    std::lock_guard lock(mutex_);
    return trace_;
}

// Gives the hex command blocks sent to one drive, in trace order, including those still pending.
std::vector<std::string> Emulator::commandBlocks(std::uint8_t adapter, std::uint8_t target) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> blocks;
    for (const TraceEntry& entry : trace_) {
        if (entry.request == aspi::SC_EXEC_SCSI_CMD && entry.adapter == adapter && entry.target == target) {
            blocks.push_back(entry.cdbHex());
        }
    }
    return blocks;
}

void Emulator::clearTrace() {
    std::lock_guard lock(mutex_);
    // Requests in flight keep their entries; they are moved to the front.
    std::vector<TraceEntry> kept;
    for (InFlight& flight : inFlight_) {
        kept.push_back(trace_[flight.traceIndex]);
        flight.traceIndex = kept.size() - 1;
    }
    trace_ = std::move(kept);
}

std::optional<DriveState> Emulator::driveState(std::uint8_t adapter, std::uint8_t target) const {
    std::lock_guard lock(mutex_);
    const EmulatedDrive* drive = findDrive(adapter, target);
    if (drive == nullptr) return std::nullopt;
    return drive->state();
}

std::optional<std::array<std::uint8_t, 36>> Emulator::inquiryData(std::uint8_t adapter, std::uint8_t target) const {
    std::lock_guard lock(mutex_);
    const EmulatedDrive* drive = findDrive(adapter, target);
    if (drive == nullptr) return std::nullopt;
    return drive->inquiryData();
}

std::string Emulator::flashSha256(std::uint8_t adapter, std::uint8_t target) const {
    std::lock_guard lock(mutex_);
    const EmulatedDrive* drive = findDrive(adapter, target);
    if (drive == nullptr) return {};
    // Hashed fresh on each call, not from the save cache; an unknown drive gives an empty string.
    return sha256Hex(drive->state().flash.data(), drive->state().flash.size());
}

std::optional<std::uint32_t> Emulator::targetTimeout(std::uint8_t adapter, std::uint8_t target) const {
    std::lock_guard lock(mutex_);
    const auto found = timeouts_.find({adapter, target});
    // Returns the raw stored value in 500 ms units, or nullopt if the target's timeout was never
    // set.
    if (found == timeouts_.end()) return std::nullopt;
    return found->second;
}

// Returns false when no drive exists at that address.
bool Emulator::addFault(std::uint8_t adapter, std::uint8_t target, const Fault& fault) {
    std::lock_guard lock(mutex_);
    EmulatedDrive* drive = findDrive(adapter, target);
    if (drive == nullptr) return false;
    drive->addFault(fault);
    return true;
}

bool Emulator::clearFaults(std::uint8_t adapter, std::uint8_t target) {
    std::lock_guard lock(mutex_);
    EmulatedDrive* drive = findDrive(adapter, target);
    if (drive == nullptr) return false;
    drive->clearFaults();
    return true;
}

std::vector<std::string> Emulator::problems() const {
    std::lock_guard lock(mutex_);
    return problems_;
}

void Emulator::loadState() {
    if (config_.statePath.empty()) return;
    std::ifstream in(config_.statePath, std::ios::binary);
    if (!in) return;  // the first run: the drives start as configured
    std::stringstream text;
    text << in.rdbuf();
    std::map<DriveAddress, DriveState*> states;
    for (auto& [address, drive] : drives_) states[address] = &drive->state();
    std::string error;
    // When the state file cannot be applied, the problem is recorded and no flash files are read,
    // so the drives keep their configured state.
    if (!applyStateFile(text.str(), states, error)) {
        problems_.push_back(config_.statePath + ": " + error);
        return;
    }
    for (auto& [address, state] : states) {
        std::ifstream flash(flashFilePath(config_.statePath, address), std::ios::binary);
        if (!flash) continue;
        std::vector<std::uint8_t> bytes(FlashSize);
        flash.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A flash file shorter than FlashSize is ignored and the drive keeps its current flash.
        if (flash.gcount() == static_cast<std::streamsize>(FlashSize)) state->flash = std::move(bytes);
    }
}

void Emulator::saveState() {
    if (config_.statePath.empty()) {
        // Without a state path, nothing is written and the pending flash list is dropped.
        unsavedFlash_.clear();
        return;
    }
    std::map<DriveAddress, std::pair<const DriveState*, std::string>> entries;
    for (const auto& [address, drive] : drives_) {
        // Hashes are cached per drive and recomputed only after a flash change has erased them.
        auto hash = flashHashes_.find(address);
        if (hash == flashHashes_.end()) {
            const auto& flash = drive->state().flash;
            hash = flashHashes_.emplace(address, sha256Hex(flash.data(), flash.size())).first;
        }
        entries[address] = {&drive->state(), hash->second};
    }
    // The changed flashes first, so that the state file never names a flash that is not there.
    for (const DriveAddress& changed : unsavedFlash_) {
        const EmulatedDrive* drive = findDrive(changed.first, changed.second);
        if (drive == nullptr) continue;
        std::ofstream flash(flashFilePath(config_.statePath, changed), std::ios::binary | std::ios::trunc);
        flash.write(reinterpret_cast<const char*>(drive->state().flash.data()),
                    static_cast<std::streamsize>(drive->state().flash.size()));
        if (!flash) problems_.push_back("cannot write " + flashFilePath(config_.statePath, changed));
    }
    // Cleared after the attempt, whether or not each flash write succeeded.
    unsavedFlash_.clear();
    // The state file is rewritten whole with every drive's state and flash hash.
    std::ofstream out(config_.statePath, std::ios::binary | std::ios::trunc);
    out << formatStateFile(entries);
    if (!out) problems_.push_back("cannot write the state file " + config_.statePath);
}

}  // namespace tindra::sim
