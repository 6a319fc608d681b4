// ASPI on Linux SG_IO. Host adapters are the kernel's SCSI hosts in ascending host number; a
// target is a device on channel 0 of its host, addressed by its SCSI target ID and LUN; requests
// reach it through its /dev/sg* node. Devices on other channels are not reachable through ASPI's
// addressing and are left out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DriveHolds.h"
#include "ExecWorker.h"
#include "ScsiTopology.h"
#include "SgDevices.h"
#include "layer/AspiRecords.h"

namespace tindra::sg {

struct SgLayerOptions {
    std::filesystem::path sysfsRoot = "/sys";
    std::filesystem::path devRoot = "/dev";
    // Where the hold of a drive looks for mounts and keeps its notes (DriveHolds).
    std::filesystem::path mountInfo = "/proc/self/mountinfo";
    std::filesystem::path notesFolder = "/run/tindra";
    // The SG_IO time-out of a target until SC_GETSET_TIMEOUTS sets another: longer than any
    // firmware commit takes, so the kernel never aborts a drive in the middle of one.
    std::uint32_t defaultTimeoutMs = 300'000;
    // Where the layer tells the user what keeps it from the drives (one line each, no newline).
    std::function<void(const std::string&)> report;
};

class SgLayer {
public:
    SgLayer(SgDevices& devices, SgLayerOptions options);
    // Completes or cancels every request still open, then closes the nodes.
    ~SgLayer();
    SgLayer(const SgLayer&) = delete;
    SgLayer& operator=(const SgLayer&) = delete;

    std::uint32_t getSupportInfo();
    std::uint32_t sendCommand(void* request);
    // The hold entry point: keeps the drive to this program (hold) or gives it back.
    DriveHoldAnswer holdDrive(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun, bool hold);

private:
    struct Target {
        ScsiDevice device;
        int descriptor = -1;
        std::uint32_t timeoutMs = 0;
    };

    void discoverOnce();
    void openTargets();
    std::uint8_t maxTargetCount() const;
    Target* findTarget(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun);

    std::uint8_t hostAdapterInquiry(aspi::SRB_HAInquiry& record);
    std::uint8_t deviceType(aspi::SRB_GDEVBlock& record);
    std::uint8_t getSetTimeouts(aspi::SRB_GetSetTimeouts& record);
    std::uint8_t execute(aspi::SRB_ExecSCSICmd& record);
    void runExecute(aspi::SRB_ExecSCSICmd& record, const Target& target, std::uint32_t timeoutMs, bool cancelled);
    void reportRefusedCommand(const Target& target, std::uint8_t opcode);

    SgDevices& devices_;
    SgLayerOptions options_;
    std::once_flag discovered_;
    std::vector<ScsiHost> hosts_;
    std::vector<Target> targets_;
    std::once_flag refusalReported_;
    std::unique_ptr<DriveHolds> holds_;
    // Declared last: its destructor ends the thread before the targets go.
    std::unique_ptr<ExecWorker> worker_;
};

}  // namespace tindra::sg
