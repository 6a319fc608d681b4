// The emulated ASPI layer with its drives, in virtual time.
//
// Scenario tests build a SimConfig in code (or parse the configuration file with parseSimConfig,
// ConfigParser.h), make an Emulator and hand the program an EmulatorAspi (the tindra::Aspi seam):
//
//     tindra::sim::SimConfig config;
//     auto& drive = config.addDrive(0, 1);          // adapter 0, target 1, a CD/DVD drive
//     drive.product = "DVD-RW VKM-310";
//     drive.revision = "KV22";
//     drive.newRevision = "KV23";                   // what it reports after a good commit
//     drive.setKey(0x12, 0x34, 0x56);               // page 7 key field, intact
//     drive.faults.push_back({.kind = tindra::sim::FaultKind::RejectBlock, .at = 3});
//     tindra::sim::Emulator emulator(config);
//     auto aspi = std::make_unique<tindra::sim::EmulatorAspi>(emulator);
//
// Time: a request is received at the time of the last advanceTo (0 at first). Every command takes
// the configured latency (default 1 ms), a commit its commitMs, and a drive that never answers is
// ended after the target's time-out. The test System calls advanceTo(now) from its clock and may
// jump to nextEventMs() while it spins on a pending status byte.
//
// Execute requests (SC_EXEC_SCSI_CMD) come back SS_PENDING and complete in advanceTo: data in
// copied to SRB_BufPointer, then SRB_Status SS_COMP; or on CHECK CONDITION the fixed-format sense in
// SenseArea, SRB_TargStat 2 and SRB_Status SS_ERR; or for a request the drive never answers
// SRB_HaStat HASTAT_TIMEOUT and SS_ERR, the sense area untouched; for a drive that is gone
// SRB_HaStat HASTAT_SEL_TO and SS_ERR, likewise. The other requests complete
// before sendCommand returns. Every request lands in the trace (trace(), and the JSON-lines file of
// SimConfig::tracePath). driveState() shows a drive's flash, revision, page 7 and counts.
//
// All members are safe to call from several threads (the program's long-command worker sends while
// the window thread advances the clock).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "EmulatedDrive.h"
#include "SimConfig.h"
#include "StateFile.h"
#include "Trace.h"
#include "layer/Aspi.h"

namespace tindra::sim {

class Emulator {
public:
    // Loads the state file of config.statePath when it exists.
    explicit Emulator(SimConfig config);
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // GetASPI32SupportInfo and SendASPI32Command.
    std::uint32_t getSupportInfo();
    std::uint32_t sendCommand(void* request);

    // When the next in-flight request completes or the next reload ends; nullopt when nothing is due.
    std::optional<std::uint64_t> nextEventMs() const;
    // Completes every request due at or before nowMs. A time before the last one seen is ignored.
    void advanceTo(std::uint64_t nowMs);
    std::uint64_t nowMs() const;
    std::size_t requestsInFlight() const;

    std::vector<TraceEntry> trace() const;
    // The execute requests to one drive as cdbHex() texts, in order.
    std::vector<std::string> commandBlocks(std::uint8_t adapter, std::uint8_t target) const;
    void clearTrace();

    // nullopt when no drive sits at adapter:target.
    std::optional<DriveState> driveState(std::uint8_t adapter, std::uint8_t target) const;
    std::optional<std::array<std::uint8_t, 36>> inquiryData(std::uint8_t adapter, std::uint8_t target) const;
    std::string flashSha256(std::uint8_t adapter, std::uint8_t target) const;
    // The time-out last set for adapter:target with SC_GETSET_TIMEOUTS, in half-seconds.
    std::optional<std::uint32_t> targetTimeout(std::uint8_t adapter, std::uint8_t target) const;

    // Faults can change while the emulator runs; counts of occurrences go on from where they are.
    bool addFault(std::uint8_t adapter, std::uint8_t target, const Fault& fault);
    bool clearFaults(std::uint8_t adapter, std::uint8_t target);

    const SimConfig& config() const { return config_; }
    // Problems met while reading the state file or writing the trace or state files.
    std::vector<std::string> problems() const;

    // From now on a block written into a drive's flash leaves the state file and the flash files as
    // they were until the drive changes without a block (its commit, a page write) or the emulator
    // ends, so both files always show the drives as of one moment. Hashing and writing 2 MiB of
    // flash for each 32 KiB block is what an upload spends most of its time on in a slow machine.
    void deferFlashWrites();

    // Told of every data-in request that completes with fewer bytes than its buffer holds, with
    // the count left unsent (the ASPI record has no field for it; a transport that has, gets it here).
    using ResidualObserver = std::function<void(const void* request, std::uint32_t residual)>;
    void observeResiduals(ResidualObserver observer);

private:
    struct InFlight {
        void* request;
        std::uint64_t dueMs;
        std::uint64_t sequence;
        std::size_t traceIndex;
        CommandOutcome outcome;
    };

    EmulatedDrive* findDrive(std::uint8_t adapter, std::uint8_t target);
    const EmulatedDrive* findDrive(std::uint8_t adapter, std::uint8_t target) const;
    std::uint32_t adapterInquiry(void* request, TraceEntry& entry);
    std::uint32_t deviceType(void* request, TraceEntry& entry);
    std::uint32_t timeouts(void* request, TraceEntry& entry);
    std::uint32_t execute(void* request, TraceEntry& entry);
    void complete(InFlight& flight);
    std::uint64_t timeoutMs(std::uint8_t adapter, std::uint8_t target) const;
    void record(TraceEntry entry, bool finished);
    void finishTrace(std::size_t index);
    void loadState();
    // Writes the flash file of every drive in unsavedFlash_, then the state file.
    void saveState();

    mutable std::mutex mutex_;
    SimConfig config_;
    std::map<DriveAddress, std::unique_ptr<EmulatedDrive>> drives_;
    std::map<DriveAddress, std::uint32_t> timeouts_;
    std::map<DriveAddress, std::string> flashHashes_;  // cache; erased when a drive's flash changes
    std::set<DriveAddress> unsavedFlash_;              // flash changed since the last saveState
    bool deferFlashWrites_ = false;
    ResidualObserver residualObserver_;
    std::vector<InFlight> inFlight_;
    std::vector<TraceEntry> trace_;
    std::FILE* traceFile_ = nullptr;
    std::vector<std::string> problems_;
    std::uint64_t now_ = 0;
    std::uint64_t sequence_ = 0;
};

// The tindra::Aspi seam over an emulator that outlives it.
class EmulatorAspi final : public tindra::Aspi {
public:
    explicit EmulatorAspi(Emulator& emulator) : emulator_(emulator) {}
    std::uint32_t getSupportInfo() override { return emulator_.getSupportInfo(); }
    std::uint32_t sendCommand(void* request) override { return emulator_.sendCommand(request); }

private:
    Emulator& emulator_;
};

}  // namespace tindra::sim
