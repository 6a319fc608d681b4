// One emulated drive: answers the command blocks of an update run the way the drives of every model
// family do, keeps its flash, page 7 and revision, and applies the faults of its configuration.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CommandSet.h"
#include "SimConfig.h"
#include "WrittenRanges.h"

namespace tindra::sim {

// What a drive keeps across runs (the state file holds it).
struct DriveState {
    std::string revision;  // four characters
    FirmwareState firmwareState = FirmwareState::Normal;
    std::array<std::uint8_t, PageSize> page7{};
    std::vector<std::uint8_t> flash = std::vector<std::uint8_t>(FlashSize, 0xFF);
    std::uint32_t blocksWritten = 0;    // every accepted block write (F3 0F 82, WRITE BUFFER mode 6)
    std::uint32_t blocksCommitted = 0;  // blocks written before a good commit, summed
    std::uint32_t commits = 0;          // commits answered GOOD (F3 0F 80, WRITE BUFFER mode 7)
    std::uint32_t failedCommits = 0;
    // Of those and the refused ones, the commits over an incomplete image: the drive kept its old
    // firmware or refused. Kept for this run only (the state file does not hold it).
    std::uint32_t incompleteCommits = 0;
};

// How a command ends, decided when the drive takes it.
struct CommandOutcome {
    // Gone: nobody at the address any more, so no status and no sense.
    enum class Result { Good, CheckCondition, NoAnswer, Gone };
    Result result = Result::Good;
    SenseCode sense{};
    std::vector<std::uint8_t> dataIn;  // what a data-in command returns; a shorter buffer leaves a residual
    std::uint64_t durationMs = 0;      // how long the drive works on it
    bool stateChanged = false;         // DriveState changed (the state file is due)
    bool flashChanged = false;         // and with it the flash
    bool blockWrite = false;           // a block write and nothing else: its files may wait
};

// The request as the drive sees it.
struct CommandBlock {
    const std::uint8_t* cdb = nullptr;  // 16 bytes of the record
    std::uint8_t cdbLength = 0;
    std::uint8_t direction = 0;         // SRB_DIR_IN, SRB_DIR_OUT or 0
    const std::uint8_t* dataOut = nullptr;  // SRB_BufPointer
    std::uint32_t bufferLength = 0;     // SRB_BufLen
};

class EmulatedDrive {
public:
    EmulatedDrive(DriveConfig config, std::uint64_t latencyMs);

    // Takes one command starting at `startMs` and decides its outcome; side effects happen now.
    CommandOutcome execute(const CommandBlock& block, std::uint64_t startMs);

    // The 36 bytes of INQUIRY data as the drive reports them now.
    std::array<std::uint8_t, 36> inquiryData() const;

    // The end of the reload, when it lies after `nowMs`.
    std::optional<std::uint64_t> nextStateChangeAfter(std::uint64_t nowMs) const;

    const DriveConfig& config() const { return config_; }
    DriveConfig& config() { return config_; }
    void addFault(const Fault& fault) {
        config_.faults.push_back(fault);
        failCommandCounts_.push_back(0);
    }
    void clearFaults() {
        config_.faults.clear();
        failCommandCounts_.clear();
    }

    const DriveState& state() const { return state_; }
    DriveState& state() { return state_; }

    // Busy until this time: a command received earlier starts then.
    std::uint64_t busyUntilMs = 0;

private:
    friend struct CommandTable;  // names the command handlers below

    CommandOutcome good(std::uint64_t durationMs) const;
    CommandOutcome check(SenseCode sense) const;
    CommandOutcome noAnswer() const;
    CommandOutcome gone() const;

    // Answers whether the block fits its entry of the command set (length, bytes, direction).
    bool fitsEntry(const CommandBlock& block, const CommandEntry& entry) const;
    std::optional<CommandOutcome> failCommandFault(const std::uint8_t* cdb);
    // The answer of a drive that is reloading, or of a unit attention still to be reported.
    std::optional<CommandOutcome> reloadingAnswer(const std::uint8_t* cdb, std::uint64_t startMs);
    // What REQUEST SENSE reports at `startMs`; reporting a unit attention clears it.
    SenseCode pendingSense(std::uint64_t startMs);
    // Every byte of the image ranges sent since the last reload.
    bool imageComplete() const;
    // The flash passes the checks the drive is configured to make before it starts an image; a
    // complete image failing them is treated like an incomplete one.
    bool imageStartable() const;

    // The command handlers (CommandSet.cpp): each runs a block that fits its entry.
    CommandOutcome testUnitReady(const CommandBlock& block, std::uint64_t startMs);
    CommandOutcome requestSense(const CommandBlock& block, std::uint64_t startMs);
    CommandOutcome inquiry(const CommandBlock& block, std::uint64_t startMs);
    CommandOutcome writeBuffer(const CommandBlock& block, std::uint64_t startMs);
    CommandOutcome readVendorInfo(const CommandBlock& block, std::uint64_t startMs);
    CommandOutcome probe(const CommandBlock& block, std::uint64_t startMs);
    CommandOutcome writePage(const CommandBlock& block, std::uint64_t startMs);
    CommandOutcome readPage(const CommandBlock& block, std::uint64_t startMs);
    CommandOutcome commitCommand(const CommandBlock& block, std::uint64_t startMs);
    CommandOutcome writeBlock(const CommandBlock& block, std::uint64_t startMs);

    CommandOutcome writeFlash(std::uint32_t address, const CommandBlock& block);
    // `bothRegions`: the commit parameter asks for both regions of a two-region drive.
    CommandOutcome commit(std::uint64_t startMs, bool bothRegions);

    // Counts one occurrence of `kind` and answers whether a fault of that kind fires on it.
    const Fault* countOccurrence(FaultKind kind);
    const Fault* firing(FaultKind kind, std::uint32_t occurrence) const;

    DriveConfig config_;
    std::uint64_t latencyMs_;
    DriveState state_;

    // Occurrence counters of this run (faults count from here, not from the state file).
    std::vector<std::uint32_t> failCommandCounts_;  // one per fault, FailCommand only
    std::array<std::uint32_t, static_cast<std::size_t>(FaultKind::Vanishes) + 1> kindCounts_{};
    std::uint32_t blocksSinceCommit_ = 0;
    std::uint32_t lowestBlockSinceCommit_ = UINT32_MAX;
    WrittenRanges writtenSinceActivation_;  // a reload forgets it

    // Times of this run's reload and of the faults that last from a commit on.
    std::uint64_t reloadFromMs_ = 0;
    std::uint64_t reloadUntilMs_ = 0;
    std::optional<std::uint64_t> deadFromMs_;
    std::optional<std::uint64_t> goneFromMs_;
    std::optional<std::uint64_t> unitAttentionFromMs_;
    bool unitAttentionPending_ = false;  // ReloadAnswer::Real: reported once, from reloadFromMs_ on
    bool vendorRefused_ = false;
    bool inquiryStopped_ = false;
};

}  // namespace tindra::sim
