/*
 * Emulates one drive on a virtual clock. execute passes each command block through a fixed order
 * of checks: gone, dead, reload answer, lasting unit attention, unknown or refused opcodes, the
 * command table, the control byte, the entry fit and FailCommand faults. It then dispatches to a
 * handler through the entry's member pointer. Handlers answer through good, check and noAnswer,
 * and flash writes go through writeFlash, which records covered ranges. commit decides from those
 * ranges whether the image activates, opens the reload window and arms the faults that last from a
 * commit on. Fault timing comes from per-kind occurrence counters and per-fault FailCommand
 * counters that start at zero in each run.
 */
#include "EmulatedDrive.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "layer/AspiRecords.h"

namespace tindra::sim {
namespace {

constexpr std::uint8_t OpRequestSense = 0x03;
constexpr std::uint8_t OpInquiry = 0x12;
constexpr std::uint8_t OpWriteBuffer = 0x3B;
constexpr std::uint8_t OpVendor = 0xF3;

// Compared with the big-endian page number in command block bytes 5 and 6.
constexpr std::uint8_t ConfigPage = 7;
constexpr std::size_t VariantDigitByte = 79;
// Bits of the control byte that the command table entry locates.
constexpr std::uint8_t ControlNaca = 0x04;
constexpr std::uint8_t ControlLink = 0x01;
constexpr std::uint8_t InquiryEvpd = 0x01;
constexpr std::uint8_t VpdSupportedPages = 0x00;

// Folds `count` bytes most significant first; bytes 00 01 02 with count 3 give 0x000102 = 258.
// Callers pass at most 4, which the 32-bit result holds.
std::uint32_t bigEndian(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

// Fills a fixed-width field from `text`, cutting longer text and padding shorter text with spaces:
// "AB" in width 4 becomes 'A','B',' ',' '.
void putPadded(std::uint8_t* out, std::size_t width, const std::string& text) {
    for (std::size_t i = 0; i < width; ++i) {
        out[i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : static_cast<std::uint8_t>(' ');
    }
}

}  // namespace

// resize pads or cuts the revision to exactly four characters, for example "1.2" to "1.2 " and
// "10.05" to "10.0", as inquiryData and the INQUIRY field expect. failCommandCounts_ runs parallel
// to faults, so failCommandFault can index it by fault position; addFault and clearFaults keep the
// two in step.
EmulatedDrive::EmulatedDrive(DriveConfig config, std::uint64_t latencyMs)
    : config_(std::move(config)), latencyMs_(latencyMs) {
    state_.revision = config_.revision;
    state_.revision.resize(4, ' ');
    state_.firmwareState = config_.firmwareState;
    state_.page7 = config_.page7;
    failCommandCounts_.assign(config_.faults.size(), 0);
}

std::array<std::uint8_t, 36> EmulatedDrive::inquiryData() const {
    std::array<std::uint8_t, 36> data{};
    // Bytes 0 to 4 are the header, and the additional length 31 makes 5 + 31 = 36 bytes in all.
    data[0] = config_.deviceType;
    data[1] = config_.deviceType == aspi::DTYPE_CDROM ? 0x80 : 0x00;  // removable medium
    data[2] = 0x05;
    data[3] = 0x02;
    data[4] = 31;  // additional length
    putPadded(&data[8], 8, config_.vendor);
    putPadded(&data[16], 16, config_.product);
    putPadded(&data[32], 4, state_.revision);
    // Boot state shows "BOOT" in place of the revision, while Safe state overwrites bytes 20 to
    // 23, which lie inside the 16-byte product field.
    if (state_.firmwareState == FirmwareState::Boot) std::memcpy(&data[32], "BOOT", 4);
    if (state_.firmwareState == FirmwareState::Safe) std::memcpy(&data[20], "SAFE", 4);
    return data;
}

// Only the reload end is reported here, which the Emulator uses to pick its next event; the dead,
// gone and lasting unit attention times are not returned.
std::optional<std::uint64_t> EmulatedDrive::nextStateChangeAfter(std::uint64_t nowMs) const {
    if (reloadUntilMs_ > nowMs) return reloadUntilMs_;
    return std::nullopt;
}

CommandOutcome EmulatedDrive::good(std::uint64_t durationMs) const {
    CommandOutcome outcome;
    outcome.durationMs = durationMs;
    return outcome;
}

// A check answer takes the plain command latency, even for faults; commit overrides it with the
// commit duration.
CommandOutcome EmulatedDrive::check(SenseCode sense) const {
    CommandOutcome outcome;
    outcome.result = CommandOutcome::Result::CheckCondition;
    outcome.sense = sense;
    outcome.durationMs = latencyMs_;
    return outcome;
}

CommandOutcome EmulatedDrive::gone() const {
    CommandOutcome outcome;
    outcome.result = CommandOutcome::Result::Gone;
    outcome.durationMs = latencyMs_;
    return outcome;
}

// The duration stays 0 because the Emulator replaces it with the target's timeout for this result.
CommandOutcome EmulatedDrive::noAnswer() const {
    CommandOutcome outcome;
    outcome.result = CommandOutcome::Result::NoAnswer;
    return outcome;
}

// `occurrence` counts from 1. A fault fires from occurrence `at` for `times` occurrences, and
// times 0 means without end. With at 3 and times 2, occurrences 3 and 4 fire and 5 does not. The
// first matching fault in configuration order wins.
const Fault* EmulatedDrive::firing(FaultKind kind, std::uint32_t occurrence) const {
    for (const Fault& fault : config_.faults) {
        if (fault.kind != kind || occurrence < fault.at) continue;
        if (fault.times == 0 || occurrence - fault.at < fault.times) return &fault;
    }
    return nullptr;
}

const Fault* EmulatedDrive::countOccurrence(FaultKind kind) {
    // Every call counts, whether or not a fault fires, so the conditions under which callers call
    // this decide what counts as an occurrence.
    const std::uint32_t occurrence = ++kindCounts_[static_cast<std::size_t>(kind)];
    return firing(kind, occurrence);
}

CommandOutcome EmulatedDrive::execute(const CommandBlock& block, std::uint64_t startMs) {
    // Checked before the dead time, so a drive that is both gone and dead answers as gone.
    if (goneFromMs_ && startMs >= *goneFromMs_) return gone();
    if (deadFromMs_ && startMs >= *deadFromMs_) return noAnswer();
    const std::uint8_t* cdb = block.cdb;
    // The reload answer comes before the lasting unit attention, so during a reload in a non-Real
    // mode the configured answer wins.
    if (auto answer = reloadingAnswer(cdb, startMs)) return *answer;
    // Once UnitAttentionForever has fired, every later command except INQUIRY and REQUEST SENSE
    // fails, and nothing clears it.
    if (unitAttentionFromMs_ && startMs >= *unitAttentionFromMs_ && cdb[0] != OpInquiry &&
        cdb[0] != OpRequestSense) {
        return check(SenseUnitAttention);
    }

    // A drive that does not know a command block says so before it looks at anything else.
    const bool vendor = cdb[0] == OpVendor;
    if (vendor && !config_.vendorCommands) return check(SenseInvalidOpcode);
    if (cdb[0] == OpWriteBuffer && !config_.writeBuffer) return check(SenseInvalidOpcode);
    // RefuseVendor is counted only until it fires once; vendorRefused_ then latches, so every
    // later vendor block is refused for the rest of the run.
    if (vendor && !vendorRefused_ && countOccurrence(FaultKind::RefuseVendor) != nullptr) {
        vendorRefused_ = true;
    }
    if (vendor && vendorRefused_) return check(SenseInvalidOpcode);

    const CommandEntry* entry = findCommand(std::span(cdb, 12));
    if (entry == nullptr) return check(SenseInvalidOpcode);
    // The drive reports neither NACA nor linked commands in its INQUIRY data, so it takes neither.
    if ((cdb[entry->controlByte] & (ControlNaca | ControlLink)) != 0) return check(SenseInvalidField);
    // FailCommand faults come after the fit checks, so malformed blocks never count as
    // occurrences.
    if (!fitsEntry(block, *entry)) return check(SenseInvalidField);
    if (auto failed = failCommandFault(cdb)) return *failed;
    // A drive cannot see the host's buffer: it sends what the block asks for, the rest stays unsent.
    CommandBlock asked = block;
    // fitsEntry has already ensured that the real buffer holds at least this allocation length.
    // Handlers size their data by it, and the Emulator reports the rest of the buffer as residual.
    if (entry->direction == aspi::SRB_DIR_IN) asked.bufferLength = entry->length.read(std::span(cdb, 12));
    return (this->*entry->handler)(asked, startMs);
}

// Before the first commit both reload times are 0, so the window is empty and nothing here
// answers.
std::optional<CommandOutcome> EmulatedDrive::reloadingAnswer(const std::uint8_t* cdb, std::uint64_t startMs) {
    const bool reloading = startMs >= reloadFromMs_ && startMs < reloadUntilMs_;
    // In the non-Real modes every command inside the window, INQUIRY included, gets the configured
    // sense, and nothing answers outside it.
    if (config_.reloadAnswer != ReloadAnswer::Real) {
        if (!reloading) return std::nullopt;
        return check(config_.reloadAnswer == ReloadAnswer::NotReady ? SenseNotReady : SenseUnitAttention);
    }
    // INQUIRY neither reports nor clears a unit attention; REQUEST SENSE reports it with GOOD.
    if (cdb[0] == OpInquiry || cdb[0] == OpRequestSense) return std::nullopt;
    // In Real mode the pending unit attention is reported once, to the first other command from
    // the reload start on, even after the window has closed. Inside the window, NOT READY follows.
    // For example, a commit starting at 1000 with a 500 ms commit and a 2000 ms reload gives a
    // window of 1500 to 3500: at 1600 a command gets the unit attention, at 1700 it gets NOT READY
    // and at 3600 it runs.
    if (unitAttentionPending_ && startMs >= reloadFromMs_) {
        unitAttentionPending_ = false;
        return check(SenseUnitAttention);
    }
    if (reloading) return check(SenseNotReady);
    return std::nullopt;
}

// The checks run in priority order: the lasting unit attention, which is never cleared, then the
// pending one, which is cleared here, then NOT READY, then a missing medium.
SenseCode EmulatedDrive::pendingSense(std::uint64_t startMs) {
    if (unitAttentionFromMs_ && startMs >= *unitAttentionFromMs_) return SenseUnitAttention;
    if (unitAttentionPending_ && startMs >= reloadFromMs_) {
        unitAttentionPending_ = false;
        return SenseUnitAttention;
    }
    if (startMs >= reloadFromMs_ && startMs < reloadUntilMs_) return SenseNotReady;
    if (config_.medium == Medium::None) return SenseMediumNotPresent;
    return SenseNoSense;
}

// Each non-zero byte among the first 12 must have its bit set in namedBytes (bit i for byte i), so
// a mask of 0x0003 allows only bytes 0 and 1 to be non-zero. A data-in buffer may exceed the
// length the block names, but a data-out buffer must match it exactly. A non-zero length needs a
// buffer pointer in either direction.
bool EmulatedDrive::fitsEntry(const CommandBlock& block, const CommandEntry& entry) const {
    for (std::size_t i = 0; i < 12; ++i) {
        if (block.cdb[i] != 0 && (entry.namedBytes & (1u << i)) == 0) return false;
    }
    const std::uint32_t length = entry.length.read(std::span(block.cdb, 12));
    const bool lengthFits =
        entry.direction == aspi::SRB_DIR_IN ? block.bufferLength >= length : block.bufferLength == length;
    return block.cdbLength == 12 && block.direction == entry.direction && lengthFits &&
           (block.bufferLength == 0 || block.dataOut != nullptr);
}

std::optional<CommandOutcome> EmulatedDrive::failCommandFault(const std::uint8_t* cdb) {
    for (std::size_t i = 0; i < config_.faults.size(); ++i) {
        const Fault& fault = config_.faults[i];
        if (fault.kind != FaultKind::FailCommand) continue;
        // The prefix is compared byte by byte from byte 0, and an empty prefix matches every
        // block.
        if (fault.cdbPrefix.size() > 12 ||
            !std::equal(fault.cdbPrefix.begin(), fault.cdbPrefix.end(), cdb)) {
            continue;
        }
        // Each matching fault counts its own occurrences. A matching fault that does not fire
        // still counts, but faults after the first one to fire are not reached on this command.
        const std::uint32_t occurrence = ++failCommandCounts_[i];
        if (occurrence >= fault.at && (fault.times == 0 || occurrence - fault.at < fault.times)) {
            return check(fault.sense.value_or(SenseInvalidField));
        }
    }
    return std::nullopt;
}

CommandOutcome EmulatedDrive::testUnitReady(const CommandBlock&, std::uint64_t) {
    if (config_.medium == Medium::None) return check(SenseMediumNotPresent);
    return good(latencyMs_);
}

// The sense comes from pendingSense, so this call can clear a pending unit attention. The data is
// cut to the allocation length that execute set.
CommandOutcome EmulatedDrive::requestSense(const CommandBlock& block, std::uint64_t startMs) {
    const SenseCode sense = pendingSense(startMs);
    std::array<std::uint8_t, 18> data{};
    data[0] = 0x70;  // current, fixed format
    data[2] = sense.key;
    // The additional sense length is 18 - 8 = 10.
    data[7] = data.size() - 8;
    data[12] = sense.asc;
    data[13] = sense.ascq;
    CommandOutcome outcome = good(latencyMs_);
    outcome.dataIn.assign(data.begin(), data.begin() + std::min<std::size_t>(data.size(), block.bufferLength));
    return outcome;
}

CommandOutcome EmulatedDrive::inquiry(const CommandBlock& block, std::uint64_t) {
    const std::uint8_t* cdb = block.cdb;
    const bool vitalProductData = (cdb[1] & InquiryEvpd) != 0;
    // Only the standard data and the list of vital product data pages, which names itself alone.
    if ((cdb[1] & ~InquiryEvpd) != 0 || cdb[2] != 0 || (vitalProductData && cdb[2] != VpdSupportedPages)) {
        return check(SenseInvalidField);
    }
    // InquiryStops is counted only on valid INQUIRY blocks and latches like vendorRefused_: from
    // then on every INQUIRY goes unanswered.
    if (!inquiryStopped_ && countOccurrence(FaultKind::InquiryStops) != nullptr) inquiryStopped_ = true;
    if (inquiryStopped_) return noAnswer();
    CommandOutcome outcome = good(latencyMs_);
    if (vitalProductData) {
        // The header holds the device type and page code 0, then a page length of 1 in bytes 2 and
        // 3, then the single supported page, 0.
        const std::uint8_t pages[] = {config_.deviceType, VpdSupportedPages, 0x00, 0x01, VpdSupportedPages};
        outcome.dataIn.assign(pages, pages + std::min<std::size_t>(sizeof pages, block.bufferLength));
        return outcome;
    }
    const auto data = inquiryData();
    outcome.dataIn.assign(data.begin(), data.begin() + std::min<std::size_t>(data.size(), block.bufferLength));
    return outcome;
}

CommandOutcome EmulatedDrive::writeBuffer(const CommandBlock& block, std::uint64_t startMs) {
    const std::uint8_t* cdb = block.cdb;
    // The offset is the 24-bit big-endian value in bytes 3 to 5, which modes 6 and 7 use.
    const std::uint32_t offset = bigEndian(&cdb[3], 3);
    switch (cdb[1]) {
    case 1:  // vendor-specific: the drive gets ready for a download
        return good(latencyMs_);
    case 6:
        return writeFlash(offset, block);
    case 7: {
        // Segments accumulate like mode-6 blocks; the one that completes the image activates it,
        // and so does a segment of no data (over whatever image there is then).
        bool flashChanged = false;
        if (block.bufferLength != 0) {
            CommandOutcome written = writeFlash(offset, block);
            // A rejected segment, or one that leaves a range uncovered, returns the write outcome
            // without committing. A lost block answers GOOD without recording its range, so the
            // image stays incomplete.
            if (written.result != CommandOutcome::Result::Good || !imageComplete()) return written;
            flashChanged = written.flashChanged;
        }
        // Mode 7 never asks for both regions, so the two-region wait in commit does not apply to
        // it.
        CommandOutcome outcome = commit(startMs, false);
        // The segment's flash change is merged in, so the Emulator still refreshes the flash hash
        // and file.
        outcome.stateChanged = outcome.stateChanged || flashChanged;
        outcome.flashChanged = outcome.flashChanged || flashChanged;
        return outcome;
    }
    default:
        return check(SenseInvalidField);
    }
}

CommandOutcome EmulatedDrive::readVendorInfo(const CommandBlock&, std::uint64_t) {
    CommandOutcome outcome = good(latencyMs_);
    // PageSize zero bytes, with only the variant digit set; the Emulator copies no more than the
    // host buffer holds.
    outcome.dataIn.assign(PageSize, 0);
    outcome.dataIn[VariantDigitByte] = static_cast<std::uint8_t>(config_.variantDigit);
    return outcome;
}

CommandOutcome EmulatedDrive::probe(const CommandBlock& block, std::uint64_t) {
    CommandOutcome outcome = good(latencyMs_);
    outcome.dataIn.assign(block.bufferLength, 0);
    return outcome;
}

CommandOutcome EmulatedDrive::readPage(const CommandBlock& block, std::uint64_t) {
    // Reads allow any length up to PageSize, and PageReadFails is counted only on valid reads.
    if (bigEndian(&block.cdb[5], 2) != ConfigPage || block.bufferLength > PageSize) {
        return check(SenseInvalidField);
    }
    if (const Fault* fault = countOccurrence(FaultKind::PageReadFails)) {
        return check(fault->sense.value_or(SenseReadError));
    }
    CommandOutcome outcome = good(latencyMs_);
    outcome.dataIn.assign(state_.page7.begin(), state_.page7.begin() + block.bufferLength);
    return outcome;
}

CommandOutcome EmulatedDrive::writePage(const CommandBlock& block, std::uint64_t) {
    if (bigEndian(&block.cdb[5], 2) != ConfigPage || block.bufferLength != PageSize) {
        return check(SenseInvalidField);
    }
    CommandOutcome outcome = good(latencyMs_);
    // stateChanged is set only when the contents differ, so rewriting the same page does not
    // trigger a state save.
    outcome.stateChanged = !std::equal(state_.page7.begin(), state_.page7.end(), block.dataOut);
    std::copy(block.dataOut, block.dataOut + PageSize, state_.page7.begin());
    return outcome;
}

CommandOutcome EmulatedDrive::commitCommand(const CommandBlock& block, std::uint64_t startMs) {
    const std::uint8_t flags = block.cdb[3];
    // An empty commitFlags list accepts any flags byte; bit 0 asks for both regions.
    if (!config_.commitFlags.empty() &&
        std::find(config_.commitFlags.begin(), config_.commitFlags.end(), flags) == config_.commitFlags.end()) {
        return check(SenseInvalidField);
    }
    return commit(startMs, (flags & 0x01) != 0);
}

CommandOutcome EmulatedDrive::writeBlock(const CommandBlock& block, std::uint64_t) {
    // The flash address is the 32-bit big-endian value in bytes 4 to 7.
    return writeFlash(bigEndian(&block.cdb[4], 4), block);
}

CommandOutcome EmulatedDrive::writeFlash(std::uint32_t address, const CommandBlock& block) {
    // The address is tested first so that FlashSize - address cannot wrap, and together the tests
    // refuse any write that would run past the end of the flash.
    if (address > FlashSize || block.bufferLength > FlashSize - address) return check(SenseInvalidField);
    // RejectBlock is counted on every write in range, and LoseBlock only on writes that were not
    // rejected. A lost block answers GOOD but leaves the flash, the counters and stateChanged as
    // they are.
    if (const Fault* fault = countOccurrence(FaultKind::RejectBlock)) {
        return check(fault->sense.value_or(SenseWriteError));
    }
    if (countOccurrence(FaultKind::LoseBlock) != nullptr) return good(latencyMs_);
    std::copy(block.dataOut, block.dataOut + block.bufferLength, state_.flash.begin() + address);
    writtenSinceActivation_.add(address, block.bufferLength);
    ++state_.blocksWritten;
    ++blocksSinceCommit_;
    // The lowest address since the last commit lets commit tell an upper-region-only transfer.
    lowestBlockSinceCommit_ = std::min(lowestBlockSinceCommit_, address);
    CommandOutcome outcome = good(latencyMs_);
    outcome.stateChanged = true;
    outcome.flashChanged = true;
    outcome.blockWrite = true;
    return outcome;
}

bool EmulatedDrive::imageComplete() const {
    // A drive without image ranges takes whatever it has, as the older scenarios expect.
    return std::all_of(config_.imageRanges.begin(), config_.imageRanges.end(), [this](const FlashRange& range) {
        // writtenSinceActivation_ is cleared by every commit that does not wait for the main
        // region.
        return writtenSinceActivation_.covers(range.start, range.length);
    });
}

bool EmulatedDrive::imageStartable() const {
    // The checksum is tested before the key field in the boot area, and each test runs only when
    // configured.
    if (config_.checkImageChecksum && !imageChecksumHolds(state_.flash)) return false;
    return !config_.checkImageKey || imageKeyFieldIntact(state_.flash, config_.bootArea);
}

CommandOutcome EmulatedDrive::commit(std::uint64_t startMs, bool bothRegions) {
    std::uint64_t duration = config_.commitMs;
    // CommitSlow and CommitFails are both counted on every commit, and a slow duration also
    // applies to a failing commit.
    if (const Fault* slow = countOccurrence(FaultKind::CommitSlow)) duration = slow->durationMs;
    if (const Fault* fault = countOccurrence(FaultKind::CommitFails)) {
        ++state_.failedCommits;
        // A failed commit opens no reload and keeps the written ranges and the per-commit
        // counters, but it reports a state change so that failedCommits is saved.
        CommandOutcome outcome = check(fault->sense.value_or(SenseInternalFailure));
        outcome.durationMs = duration;
        outcome.stateChanged = true;
        return outcome;
    }

    // The upper region of a two-region drive committed while the main region is still to come:
    // the drive's loader stays up and takes the main region's blocks next.
    const bool awaitsMainRegion = config_.upperRegion && bothRegions && blocksSinceCommit_ > 0 &&
                                  lowestBlockSinceCommit_ >= *config_.upperRegion;
    const bool activates = !awaitsMainRegion && imageComplete() && imageStartable();
    // A refused commit opens no reload, keeps blocksSinceCommit_ and the ranges, and does not
    // report a state change.
    if (!awaitsMainRegion && !activates && config_.incompleteCommit == IncompleteCommit::Refuse) {
        ++state_.incompleteCommits;
        CommandOutcome outcome = check(SenseInvalidParameterList);
        outcome.durationMs = duration;
        return outcome;
    }

    // Otherwise the drive takes the new firmware (or finds no whole image and keeps its old one),
    // then reloads: busy for the commit, then the reload answer.
    const std::uint64_t doneMs = startMs + duration;
    if (!awaitsMainRegion) {
        reloadFromMs_ = doneMs;
        reloadUntilMs_ = doneMs + config_.reloadMs;
        unitAttentionPending_ = config_.reloadAnswer == ReloadAnswer::Real;
    }
    // NeverBack, Vanishes and UnitAttentionForever are counted on every commit that gets this far,
    // including waiting ones. Each sets its time only the first time it fires. Vanishes takes
    // effect its own duration after the commit ends.
    if (countOccurrence(FaultKind::NeverBack) != nullptr && !deadFromMs_) deadFromMs_ = doneMs;
    if (const Fault* vanishing = countOccurrence(FaultKind::Vanishes); vanishing != nullptr && !goneFromMs_) {
        goneFromMs_ = doneMs + vanishing->durationMs;
    }
    if (countOccurrence(FaultKind::UnitAttentionForever) != nullptr && !unitAttentionFromMs_) {
        unitAttentionFromMs_ = doneMs;
    }

    ++state_.commits;
    state_.blocksCommitted += blocksSinceCommit_;
    blocksSinceCommit_ = 0;
    lowestBlockSinceCommit_ = UINT32_MAX;
    CommandOutcome outcome = good(duration);
    outcome.stateChanged = true;
    // A waiting commit keeps the written ranges, so the main region's blocks complete the same
    // image.
    if (awaitsMainRegion) return outcome;
    writtenSinceActivation_.clear();
    // Keeping the old firmware still answers GOOD and reloads, but the firmware state and revision
    // stay as they were.
    if (!activates) {
        ++state_.incompleteCommits;
        return outcome;
    }
    // Activation leaves the Boot and Safe states. The revision comes from newRevision, else from
    // four flash bytes at revisionOffset when they lie inside the flash, else it stays unchanged.
    state_.firmwareState = FirmwareState::Normal;
    if (!config_.newRevision.empty()) {
        state_.revision = config_.newRevision;
        state_.revision.resize(4, ' ');
    } else if (config_.revisionOffset && *config_.revisionOffset <= FlashSize - 4) {
        state_.revision.assign(reinterpret_cast<const char*>(&state_.flash[*config_.revisionOffset]), 4);
    }
    return outcome;
}

}  // namespace tindra::sim
