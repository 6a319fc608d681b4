#include "EmulatedDrive.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "drive/AspiRecords.h"

namespace tindra::sim {
namespace {

constexpr std::uint8_t OpInquiry = 0x12;
constexpr std::uint8_t OpWriteBuffer = 0x3B;
constexpr std::uint8_t OpVendor = 0xF3;

constexpr std::uint8_t ConfigPage = 7;
constexpr std::size_t VariantDigitByte = 79;

std::uint32_t bigEndian(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

void putPadded(std::uint8_t* out, std::size_t width, const std::string& text) {
    for (std::size_t i = 0; i < width; ++i) {
        out[i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : static_cast<std::uint8_t>(' ');
    }
}

}  // namespace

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
    data[0] = config_.deviceType;
    data[1] = config_.deviceType == aspi::DTYPE_CDROM ? 0x80 : 0x00;  // removable medium
    data[2] = 0x05;
    data[3] = 0x02;
    data[4] = 31;  // additional length
    putPadded(&data[8], 8, config_.vendor);
    putPadded(&data[16], 16, config_.product);
    putPadded(&data[32], 4, state_.revision);
    if (state_.firmwareState == FirmwareState::Boot) std::memcpy(&data[32], "BOOT", 4);
    if (state_.firmwareState == FirmwareState::Safe) std::memcpy(&data[20], "SAFE", 4);
    return data;
}

std::optional<std::uint64_t> EmulatedDrive::nextStateChangeAfter(std::uint64_t nowMs) const {
    if (reloadUntilMs_ > nowMs) return reloadUntilMs_;
    return std::nullopt;
}

CommandOutcome EmulatedDrive::good(std::uint64_t durationMs) const {
    CommandOutcome outcome;
    outcome.durationMs = durationMs;
    return outcome;
}

CommandOutcome EmulatedDrive::check(SenseCode sense) const {
    CommandOutcome outcome;
    outcome.result = CommandOutcome::Result::CheckCondition;
    outcome.sense = sense;
    outcome.durationMs = latencyMs_;
    return outcome;
}

CommandOutcome EmulatedDrive::noAnswer() const {
    CommandOutcome outcome;
    outcome.result = CommandOutcome::Result::NoAnswer;
    return outcome;
}

const Fault* EmulatedDrive::firing(FaultKind kind, std::uint32_t occurrence) const {
    for (const Fault& fault : config_.faults) {
        if (fault.kind != kind || occurrence < fault.at) continue;
        if (fault.times == 0 || occurrence - fault.at < fault.times) return &fault;
    }
    return nullptr;
}

const Fault* EmulatedDrive::countOccurrence(FaultKind kind) {
    const std::uint32_t occurrence = ++kindCounts_[static_cast<std::size_t>(kind)];
    return firing(kind, occurrence);
}

CommandOutcome EmulatedDrive::execute(const CommandBlock& block, std::uint64_t startMs) {
    if (deadFromMs_ && startMs >= *deadFromMs_) return noAnswer();
    if (startMs >= reloadFromMs_ && startMs < reloadUntilMs_) {
        return check(config_.reloadAnswer == ReloadAnswer::NotReady ? SenseNotReady : SenseUnitAttention);
    }
    const std::uint8_t* cdb = block.cdb;
    if (unitAttentionFromMs_ && startMs >= *unitAttentionFromMs_ && cdb[0] != OpInquiry) {
        return check(SenseUnitAttention);
    }

    // A drive that does not know a command block says so before it looks at anything else.
    const bool vendor = cdb[0] == OpVendor;
    if (vendor && !config_.vendorCommands) return check(SenseInvalidOpcode);
    if (cdb[0] == OpWriteBuffer && !config_.writeBuffer) return check(SenseInvalidOpcode);
    if (vendor && !vendorRefused_ && countOccurrence(FaultKind::RefuseVendor) != nullptr) {
        vendorRefused_ = true;
    }
    if (vendor && vendorRefused_) return check(SenseInvalidOpcode);

    const CommandEntry* entry = findCommand(std::span(cdb, 12));
    if (entry == nullptr) return check(SenseInvalidOpcode);
    if (!fitsEntry(block, *entry)) return check(SenseInvalidField);
    if (auto failed = failCommandFault(cdb)) return *failed;
    return (this->*entry->handler)(block, startMs);
}

bool EmulatedDrive::fitsEntry(const CommandBlock& block, const CommandEntry& entry) const {
    for (std::size_t i = 0; i < 12; ++i) {
        if (block.cdb[i] != 0 && (entry.namedBytes & (1u << i)) == 0) return false;
    }
    return block.cdbLength == 12 && block.direction == entry.direction &&
           block.bufferLength == entry.length.read(std::span(block.cdb, 12)) &&
           (block.bufferLength == 0 || block.dataOut != nullptr);
}

std::optional<CommandOutcome> EmulatedDrive::failCommandFault(const std::uint8_t* cdb) {
    for (std::size_t i = 0; i < config_.faults.size(); ++i) {
        const Fault& fault = config_.faults[i];
        if (fault.kind != FaultKind::FailCommand) continue;
        if (fault.cdbPrefix.size() > 12 ||
            !std::equal(fault.cdbPrefix.begin(), fault.cdbPrefix.end(), cdb)) {
            continue;
        }
        const std::uint32_t occurrence = ++failCommandCounts_[i];
        if (occurrence >= fault.at && (fault.times == 0 || occurrence - fault.at < fault.times)) {
            return check(fault.sense.value_or(SenseInvalidField));
        }
    }
    return std::nullopt;
}

CommandOutcome EmulatedDrive::testUnitReady(const CommandBlock&, std::uint64_t) { return good(latencyMs_); }

CommandOutcome EmulatedDrive::inquiry(const CommandBlock& block, std::uint64_t) {
    if (!inquiryStopped_ && countOccurrence(FaultKind::InquiryStops) != nullptr) inquiryStopped_ = true;
    if (inquiryStopped_) return noAnswer();
    CommandOutcome outcome = good(latencyMs_);
    const auto data = inquiryData();
    outcome.dataIn.assign(data.begin(), data.begin() + std::min<std::size_t>(data.size(), block.bufferLength));
    return outcome;
}

CommandOutcome EmulatedDrive::writeBuffer(const CommandBlock& block, std::uint64_t startMs) {
    const std::uint8_t* cdb = block.cdb;
    const std::uint32_t offset = bigEndian(&cdb[3], 3);
    switch (cdb[1]) {
    case 1:  // vendor-specific: the drive gets ready for a download
        return good(latencyMs_);
    case 6:
        return writeFlash(offset, block);
    case 7: {
        if (block.bufferLength != 0) {
            CommandOutcome written = writeFlash(offset, block);
            if (written.result != CommandOutcome::Result::Good) return written;
        }
        return commit(startMs, false);
    }
    default:
        return check(SenseInvalidField);
    }
}

CommandOutcome EmulatedDrive::readVendorInfo(const CommandBlock&, std::uint64_t) {
    CommandOutcome outcome = good(latencyMs_);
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
    outcome.stateChanged = !std::equal(state_.page7.begin(), state_.page7.end(), block.dataOut);
    std::copy(block.dataOut, block.dataOut + PageSize, state_.page7.begin());
    return outcome;
}

CommandOutcome EmulatedDrive::commitCommand(const CommandBlock& block, std::uint64_t startMs) {
    const std::uint8_t flags = block.cdb[3];
    if (!config_.commitFlags.empty() &&
        std::find(config_.commitFlags.begin(), config_.commitFlags.end(), flags) == config_.commitFlags.end()) {
        return check(SenseInvalidField);
    }
    return commit(startMs, (flags & 0x01) != 0);
}

CommandOutcome EmulatedDrive::writeBlock(const CommandBlock& block, std::uint64_t) {
    return writeFlash(bigEndian(&block.cdb[4], 4), block);
}

CommandOutcome EmulatedDrive::writeFlash(std::uint32_t address, const CommandBlock& block) {
    if (address > FlashSize || block.bufferLength > FlashSize - address) return check(SenseInvalidField);
    if (const Fault* fault = countOccurrence(FaultKind::RejectBlock)) {
        return check(fault->sense.value_or(SenseWriteError));
    }
    std::copy(block.dataOut, block.dataOut + block.bufferLength, state_.flash.begin() + address);
    ++state_.blocksWritten;
    ++blocksSinceCommit_;
    lowestBlockSinceCommit_ = std::min(lowestBlockSinceCommit_, address);
    CommandOutcome outcome = good(latencyMs_);
    outcome.stateChanged = true;
    outcome.flashChanged = true;
    return outcome;
}

CommandOutcome EmulatedDrive::commit(std::uint64_t startMs, bool bothRegions) {
    std::uint64_t duration = config_.commitMs;
    if (const Fault* slow = countOccurrence(FaultKind::CommitSlow)) duration = slow->durationMs;
    if (const Fault* fault = countOccurrence(FaultKind::CommitFails)) {
        ++state_.failedCommits;
        CommandOutcome outcome = check(fault->sense.value_or(SenseInternalFailure));
        outcome.durationMs = duration;
        outcome.stateChanged = true;
        return outcome;
    }

    // The upper region of a two-region drive committed while the main region is still to come:
    // the drive's loader stays up and takes the main region's blocks next.
    const bool awaitsMainRegion = config_.upperRegion && bothRegions && blocksSinceCommit_ > 0 &&
                                  lowestBlockSinceCommit_ >= *config_.upperRegion;

    // Otherwise the drive takes the new firmware, then reloads: busy for the commit, then the
    // reload answer.
    const std::uint64_t doneMs = startMs + duration;
    if (!awaitsMainRegion) {
        reloadFromMs_ = doneMs;
        reloadUntilMs_ = doneMs + config_.reloadMs;
    }
    if (countOccurrence(FaultKind::NeverBack) != nullptr && !deadFromMs_) deadFromMs_ = doneMs;
    if (countOccurrence(FaultKind::UnitAttentionForever) != nullptr && !unitAttentionFromMs_) {
        unitAttentionFromMs_ = doneMs;
    }

    ++state_.commits;
    state_.blocksCommitted += blocksSinceCommit_;
    blocksSinceCommit_ = 0;
    lowestBlockSinceCommit_ = UINT32_MAX;
    if (awaitsMainRegion) {
        CommandOutcome outcome = good(duration);
        outcome.stateChanged = true;
        return outcome;
    }
    state_.firmwareState = FirmwareState::Normal;
    if (!config_.newRevision.empty()) {
        state_.revision = config_.newRevision;
        state_.revision.resize(4, ' ');
    } else if (config_.revisionOffset && *config_.revisionOffset <= FlashSize - 4) {
        state_.revision.assign(reinterpret_cast<const char*>(&state_.flash[*config_.revisionOffset]), 4);
    }
    CommandOutcome outcome = good(duration);
    outcome.stateChanged = true;
    return outcome;
}

}  // namespace tindra::sim
