#include "SgLayer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ExecTranslation.h"
#include "layer/DriveHold.h"

namespace tindra::sg {

using namespace tindra::aspi;

namespace {

constexpr char LayerName[] = "tindra-aspi-sg";
constexpr std::uint8_t InitiatorId = 7;  // what ASPI callers expect of a host adapter's own ID
constexpr std::uint32_t MaxTransferLength = 65536;

// The caller polls SRB_Status from another thread: everything else in the record is written first.
void publishStatus(std::uint8_t& status, std::uint8_t value) {
    std::atomic_ref<std::uint8_t>(status).store(value, std::memory_order_release);
}

std::uint8_t finish(std::uint8_t& status, std::uint8_t value) {
    publishStatus(status, value);
    return value;
}

void copyPadded(std::uint8_t (&field)[16], const std::string& text) {
    std::memset(field, ' ', sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field));
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

}  // namespace

SgLayer::SgLayer(SgDevices& devices, SgLayerOptions options) : devices_(devices), options_(std::move(options)) {
    if (!options_.report) {
        options_.report = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    }
}

SgLayer::~SgLayer() {
    worker_.reset();
    for (const Target& target : targets_) {
        if (target.descriptor >= 0) devices_.closeDevice(target.descriptor);
    }
}

void SgLayer::discoverOnce() {
    std::call_once(discovered_, [this] {
        ScsiTopology topology = readScsiTopology(options_.sysfsRoot, options_.devRoot);
        hosts_ = std::move(topology.hosts);
        if (hosts_.size() > 255) hosts_.resize(255);  // the support word counts adapters in one byte
        for (ScsiDevice& device : topology.devices) {
            const bool hostListed = std::any_of(hosts_.begin(), hosts_.end(),
                                                [&](const ScsiHost& h) { return h.number == device.address.host; });
            const ScsiAddress& a = device.address;
            if (hostListed && a.channel == 0 && a.target < 255 && a.lun < 256) {
                targets_.push_back({std::move(device), -1, options_.defaultTimeoutMs});
            }
        }
        openTargets();
        holds_ = std::make_unique<DriveHolds>(
            devices_, HoldRoots{options_.sysfsRoot, options_.devRoot, options_.mountInfo, options_.notesFolder});
        // A run killed while it held a drive left its media polling off.
        for (const std::string& line : holds_->restoreLeftovers()) options_.report(std::string(LayerName) + ": " + line);
        worker_ = std::make_unique<ExecWorker>();
    });
}

// Opens every node now, so a missing permission is told once, before the caller's first command.
void SgLayer::openTargets() {
    std::vector<std::string> denied;
    std::vector<std::string> withoutNode;
    for (Target& target : targets_) {
        const ScsiAddress& a = target.device.address;
        if (target.device.node.empty()) {
            withoutNode.push_back(std::to_string(a.host) + ":" + std::to_string(a.channel) + ":" +
                                  std::to_string(a.target) + ":" + std::to_string(a.lun));
            continue;
        }
        int error = 0;
        target.descriptor = devices_.openDevice(target.device.node, error);
        if (target.descriptor >= 0) continue;
        if (error == EACCES || error == EPERM || error == EROFS) {
            // Disks and other devices kept from the user are no concern of a CD/DVD tool: only
            // the drives it cannot reach are named.
            if (target.device.deviceType == DTYPE_CDROM) denied.push_back(target.device.node);
        } else {
            options_.report(std::string(LayerName) + ": cannot open " + target.device.node + ": " +
                            std::strerror(error));
        }
    }
    if (!denied.empty()) {
        options_.report(std::string(LayerName) + ": access to /dev/sg* is needed to reach the drives; " +
                        "no permission to open " + joined(denied) +
                        " (run as root, or as a user with read and write access to them)");
    }
    if (!withoutNode.empty()) {
        options_.report(std::string(LayerName) + ": no /dev/sg* node for SCSI device " + joined(withoutNode) +
                        "; the sg driver is needed (modprobe sg)");
    }
}

// One count for every adapter, the highest target ID in use plus one, at least 8: callers probe
// every adapter with the count of the last one that answered.
std::uint8_t SgLayer::maxTargetCount() const {
    unsigned count = 8;
    for (const Target& target : targets_) count = std::max(count, target.device.address.target + 1);
    return static_cast<std::uint8_t>(std::min(count, 255u));
}

SgLayer::Target* SgLayer::findTarget(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) {
    if (adapter >= hosts_.size()) return nullptr;
    const unsigned host = hosts_[adapter].number;
    for (Target& candidate : targets_) {
        const ScsiAddress& a = candidate.device.address;
        if (a.host == host && a.target == target && a.lun == lun) return &candidate;
    }
    return nullptr;
}

std::uint32_t SgLayer::getSupportInfo() {
    discoverOnce();
    if (hosts_.empty()) return std::uint32_t{SS_NO_ADAPTERS} << 8;
    return (std::uint32_t{SS_COMP} << 8) | static_cast<std::uint32_t>(hosts_.size());
}

std::uint32_t SgLayer::sendCommand(void* request) {
    if (request == nullptr) return SS_INVALID_SRB;
    discoverOnce();
    auto* header = static_cast<SRB_Header*>(request);
    switch (header->SRB_Cmd) {
    case SC_HA_INQUIRY:
        return hostAdapterInquiry(*static_cast<SRB_HAInquiry*>(request));
    case SC_GET_DEV_TYPE:
        return deviceType(*static_cast<SRB_GDEVBlock*>(request));
    case SC_EXEC_SCSI_CMD:
        return execute(*static_cast<SRB_ExecSCSICmd*>(request));
    case SC_GETSET_TIMEOUTS:
        return getSetTimeouts(*static_cast<SRB_GetSetTimeouts*>(request));
    default:
        return finish(header->SRB_Status, SS_INVALID_CMD);
    }
}

DriveHoldAnswer SgLayer::holdDrive(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun, bool hold) {
    discoverOnce();
    const Target* found = findTarget(adapter, target, lun);
    if (found == nullptr || found->descriptor < 0) return {aspi::HoldNoDrive, ""};
    return hold ? holds_->hold(found->device) : holds_->giveBack(found->device);
}

std::uint8_t SgLayer::hostAdapterInquiry(SRB_HAInquiry& record) {
    if (record.SRB_HaId >= hosts_.size()) return finish(record.SRB_Status, SS_INVALID_HA);
    record.HA_Count = static_cast<std::uint8_t>(hosts_.size());
    record.HA_SCSI_ID = InitiatorId;
    copyPadded(record.HA_ManagerId, "Tindra SG_IO");
    copyPadded(record.HA_Identifier, hosts_[record.SRB_HaId].driverName);
    std::memset(record.HA_Unique, 0, sizeof record.HA_Unique);
    record.HA_Unique[3] = maxTargetCount();
    // Bytes 4..7: the longest transfer, little-endian.
    for (int i = 0; i < 4; ++i) record.HA_Unique[4 + i] = static_cast<std::uint8_t>(MaxTransferLength >> (8 * i));
    return finish(record.SRB_Status, SS_COMP);
}

std::uint8_t SgLayer::deviceType(SRB_GDEVBlock& record) {
    if (record.SRB_HaId >= hosts_.size()) return finish(record.SRB_Status, SS_INVALID_HA);
    const Target* target = findTarget(record.SRB_HaId, record.SRB_Target, record.SRB_Lun);
    // A device whose node cannot be opened is out of reach: it is not offered to the caller.
    if (target == nullptr || target->descriptor < 0) {
        record.SRB_DeviceType = DTYPE_UNKNOWN;
        return finish(record.SRB_Status, SS_NO_DEVICE);
    }
    record.SRB_DeviceType = target->device.deviceType;
    return finish(record.SRB_Status, SS_COMP);
}

// SRB_Timeout counts half-seconds; SRB_DIR_OUT sets it, SRB_DIR_IN reads it back.
std::uint8_t SgLayer::getSetTimeouts(SRB_GetSetTimeouts& record) {
    if (record.SRB_HaId >= hosts_.size()) return finish(record.SRB_Status, SS_INVALID_HA);
    Target* target = findTarget(record.SRB_HaId, record.SRB_Target, record.SRB_Lun);
    if (target == nullptr) return finish(record.SRB_Status, SS_NO_DEVICE);
    if (record.SRB_Flags & SRB_DIR_OUT) {
        if (record.SRB_Timeout == 0) {
            target->timeoutMs = options_.defaultTimeoutMs;  // SG_IO has no "wait for ever"
        } else {
            const std::uint64_t ms = std::uint64_t{record.SRB_Timeout} * 500;
            target->timeoutMs = static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, UINT32_MAX));
        }
    } else if (record.SRB_Flags & SRB_DIR_IN) {
        record.SRB_Timeout = target->timeoutMs / 500;
    } else {
        return finish(record.SRB_Status, SS_INVALID_SRB);
    }
    return finish(record.SRB_Status, SS_COMP);
}

std::uint8_t SgLayer::execute(SRB_ExecSCSICmd& record) {
    if (record.SRB_HaId >= hosts_.size()) return finish(record.SRB_Status, SS_INVALID_HA);
    const Target* target = findTarget(record.SRB_HaId, record.SRB_Target, record.SRB_Lun);
    if (target == nullptr || target->descriptor < 0) return finish(record.SRB_Status, SS_NO_DEVICE);
    if (const std::uint8_t refusal = checkExecRecord(record); refusal != SS_COMP) {
        return finish(record.SRB_Status, refusal);
    }
    const std::uint32_t timeoutMs = target->timeoutMs;  // as set when the request was sent
    publishStatus(record.SRB_Status, SS_PENDING);
    worker_->submit([this, &record, target, timeoutMs](bool cancelled) {
        runExecute(record, *target, timeoutMs, cancelled);
    });
    return SS_PENDING;
}

void SgLayer::runExecute(SRB_ExecSCSICmd& record, const Target& target, std::uint32_t timeoutMs, bool cancelled) {
    if (cancelled) {
        publishStatus(record.SRB_Status, SS_ABORTED);
        return;
    }
    SenseBuffer sense{};
    sg_io_hdr_t request = makeSgIoRequest(record, sense, timeoutMs);
    const int error = devices_.sendSgIo(target.descriptor, request);
    if (error == EPERM) reportRefusedCommand(target, record.CDBByte[0]);
    publishStatus(record.SRB_Status, completeExecRecord(record, request, sense, error));
}

// The sg driver filters commands only on nodes opened read-only, and the layer opens them for
// reading and writing; a refusal comes from elsewhere (a security module, for instance) and is
// told once, since every later command meets it too.
void SgLayer::reportRefusedCommand(const Target& target, std::uint8_t opcode) {
    std::call_once(refusalReported_, [&] {
        char code[8];
        std::snprintf(code, sizeof code, "%02Xh", opcode);
        options_.report(std::string(LayerName) + ": the kernel refused command " + code + " on " +
                        target.device.node + " (" + std::strerror(EPERM) + ")");
    });
}

}  // namespace tindra::sg
