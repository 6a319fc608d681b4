/*
 * Reads the TCMU mailbox and command ring in a shared map and writes SCSI answers back into ring
 * entries. The constructor checks the mailbox and takes the kernel's tail as its read position;
 * take() walks from there to the kernel's head, copying out commands and task management requests,
 * and answer() fills the oldest unanswered command entry at the tail and moves the tail past it.
 * Any malformed field records a problem through fail(), after which take() and answer() return
 * without touching the ring. gather() and scatter() move data between a buffer and a command's
 * segments.
 */
#include "CommandRing.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "RingLayout.h"

namespace tindra::tcmu {
namespace {

// The length of a command block by its operation code's group, as the target core copies it: a
// vendor-unique block (groups 6 and 7) keeps 10 bytes, whatever the initiator sent.
std::size_t cdbLengthOf(std::uint8_t opcode) {
    // Indexed by the top three opcode bits: 0x28 >> 5 is 1, giving 10 bytes, and 0xA8 >> 5 is 5,
    // giving 12.
    static constexpr std::uint8_t ByGroup[8] = {6, 10, 10, 12, 16, 12, 10, 10};
    return ByGroup[(opcode >> 5) & 7];
}

// Kernel and handler share the mailbox: the head is read, and the tail written, with ordering.
std::uint32_t loadShared(std::uint8_t* at) {
    // Acquire order keeps the entry reads that follow the head load after the kernel's writes.
    return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(at)).load(std::memory_order_acquire);
}
void storeShared(std::uint8_t* at, std::uint32_t value) {
    // Release order makes an answer's bytes visible before the tail that hands its entry back.
    std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(at)).store(value, std::memory_order_release);
}

}  // namespace

CommandRing::CommandRing(std::span<std::uint8_t> map) : map_(map) {
    // The 8-byte alignment is required here because the shared 32-bit fields are accessed in place
    // through atomic_ref.
    if (map_.size() < TINDRA_TCMU_MB_SIZE || reinterpret_cast<std::uintptr_t>(map_.data()) % 8 != 0) {
        fail("the map is too small for the mailbox");
        return;
    }
    ringOffset_ = load32(TINDRA_TCMU_MB_CMDR_OFF);
    ringSize_ = load32(TINDRA_TCMU_MB_CMDR_SIZE);
    // The ring must start past the mailbox, hold at least one command entry, be 8-byte aligned and
    // end inside the map.
    if (ringOffset_ < TINDRA_TCMU_MB_SIZE || ringSize_ < TINDRA_TCMU_CMD_ENTRY_SIZE || ringOffset_ % 8 != 0 ||
        !fits(ringOffset_, ringSize_)) {
        fail("the mailbox names a ring outside the map");
        return;
    }
    // Entries between the tail and the head, including any queued before this object existed, are
    // taken on the first take().
    readPosition_ = loadShared(map_.data() + TINDRA_TCMU_MB_CMD_TAIL);
    if (readPosition_ >= ringSize_ || readPosition_ % 8 != 0) fail("the tail lies outside the ring");
}

bool CommandRing::fits(std::uint64_t offset, std::uint64_t length) const {
    // Written so no sum can wrap: offset + length could overflow, the size minus an offset already
    // checked cannot.
    return offset <= map_.size() && length <= map_.size() - offset;
}

std::uint32_t CommandRing::load32(std::uint64_t offset) const {
    std::uint32_t value = 0;
    std::memcpy(&value, map_.data() + offset, sizeof value);
    return value;
}

std::uint64_t CommandRing::load64(std::uint64_t offset) const {
    std::uint64_t value = 0;
    std::memcpy(&value, map_.data() + offset, sizeof value);
    return value;
}

void CommandRing::store32(std::uint64_t offset, std::uint32_t value) {
    std::memcpy(map_.data() + offset, &value, sizeof value);
}

void CommandRing::fail(const std::string& problem) {
    // Only the first problem is kept; the ring stays invalid from then on.
    if (problem_.empty()) problem_ = problem;
}

void CommandRing::take(std::vector<RingCommand>& commands, std::vector<RingTaskManagement>& management) {
    if (!valid()) return;
    const std::uint32_t head = loadShared(map_.data() + TINDRA_TCMU_MB_CMD_HEAD);
    if (head >= ringSize_ || head % 8 != 0) {
        fail("the head lies outside the ring");
        return;
    }
    // Positions are relative to the ring and wrap to 0 through the modulo at the end of the loop.
    while (readPosition_ != head) {
        const std::uint64_t entry = std::uint64_t{ringOffset_} + readPosition_;
        if (readPosition_ + std::uint64_t{TINDRA_TCMU_HDR_SIZE} > ringSize_) {
            fail("an entry header crosses the end of the ring");
            return;
        }
        const std::uint32_t lenOp = load32(entry + TINDRA_TCMU_HDR_LEN_OP);
        // The low bits hold the operation, the remaining bits the entry's length.
        const std::uint32_t length = lenOp & ~TINDRA_TCMU_OP_MASK;
        const std::uint32_t op = lenOp & TINDRA_TCMU_OP_MASK;
        // A length below the header size would stall or misalign the walk, so it is refused.
        if (length < TINDRA_TCMU_HDR_SIZE || readPosition_ + std::uint64_t{length} > ringSize_) {
            fail("an entry of length " + std::to_string(length) + " does not fit the ring");
            return;
        }
        if (op == TINDRA_TCMU_OP_CMD) {
            if (length < TINDRA_TCMU_CMD_ENTRY_SIZE) {
                fail("a command entry is too short to hold its answer");
                return;
            }
            RingCommand command;
            std::memcpy(&command.id, map_.data() + entry + TINDRA_TCMU_HDR_CMD_ID, sizeof command.id);
            const std::uint64_t cdbOffset = load64(entry + TINDRA_TCMU_REQ_CDB_OFF);
            // The opcode byte is read only once it is known to lie in the map, then the block its
            // group implies is checked; e.g. a 0x28 with fewer than 10 bytes left in the map
            // fails.
            if (!fits(cdbOffset, 1) || !fits(cdbOffset, cdbLengthOf(map_[cdbOffset]))) {
                fail("a command block lies outside the map");
                return;
            }
            const std::size_t cdbLength = cdbLengthOf(map_[cdbOffset]);
            command.cdb.assign(map_.begin() + static_cast<std::ptrdiff_t>(cdbOffset),
                               map_.begin() + static_cast<std::ptrdiff_t>(cdbOffset + cdbLength));
            // The data segments, then those of the other direction and of protection data: only
            // the first ones carry the command's data.
            const std::uint64_t segments = load32(entry + TINDRA_TCMU_REQ_IOV_CNT);
            // Only (length - start of the segment array) / segment size segments fit in the entry;
            // a larger count would read past it.
            if (segments > (length - TINDRA_TCMU_REQ_IOV) / TINDRA_TCMU_IOV_SIZE) {
                fail("a command entry names more data segments than it holds");
                return;
            }
            for (std::uint64_t i = 0; i < segments; ++i) {
                const std::uint64_t at = entry + TINDRA_TCMU_REQ_IOV + i * TINDRA_TCMU_IOV_SIZE;
                const DataSegment segment{load64(at), load64(at + 8)};
                if (!fits(segment.offset, segment.length)) {
                    fail("a data segment lies outside the map");
                    return;
                }
                command.data.push_back(segment);
                command.dataLength += segment.length;
            }
            commands.push_back(std::move(command));
            // Counted so answer() refuses more answers than commands taken.
            ++unanswered_;
        } else if (op == TINDRA_TCMU_OP_TMR) {
            if (length < TINDRA_TCMU_TMR_CMD_IDS) {
                fail("a task management entry is too short");
                return;
            }
            RingTaskManagement task;
            task.function = map_[entry + TINDRA_TCMU_TMR_TYPE];
            const std::uint64_t count = load32(entry + TINDRA_TCMU_TMR_CMD_CNT);
            // Identifiers take 2 bytes each, so the room after the identifier array's start bounds
            // the count.
            if (count > (length - TINDRA_TCMU_TMR_CMD_IDS) / 2) {
                fail("a task management entry names more commands than it holds");
                return;
            }
            for (std::uint64_t i = 0; i < count; ++i) {
                std::uint16_t id = 0;
                std::memcpy(&id, map_.data() + entry + TINDRA_TCMU_TMR_CMD_IDS + 2 * i, sizeof id);
                task.commandIds.push_back(id);
            }
            management.push_back(std::move(task));
        }
        // Padding (at the end of the ring) and unknown entries are passed over.
        readPosition_ = (readPosition_ + length) % ringSize_;
    }
}

bool CommandRing::answer(std::uint16_t id, const RingAnswer& answer) {
    // With no command taken and unanswered, no entry is free to hold an answer.
    if (!valid() || unanswered_ == 0) return false;
    std::uint8_t* const tailField = map_.data() + TINDRA_TCMU_MB_CMD_TAIL;
    std::uint32_t tail = loadShared(tailField);
    // The oldest command entry that has been taken; padding and task management entries before it
    // are passed over (the kernel skips them too).
    for (;;) {
        // Reaching the read position means every taken entry has been answered or passed over.
        if (tail == readPosition_) return false;
        const std::uint64_t entry = std::uint64_t{ringOffset_} + tail;
        const std::uint32_t lenOp = load32(entry + TINDRA_TCMU_HDR_LEN_OP);
        const std::uint32_t length = lenOp & ~TINDRA_TCMU_OP_MASK;
        // A zero length would keep the walk at the same tail forever.
        if (length == 0) {
            fail("an entry of length 0 at the tail");
            return false;
        }
        if ((lenOp & TINDRA_TCMU_OP_MASK) == TINDRA_TCMU_OP_CMD) {
            // The answered command's id replaces the entry's own, since answers may come in any
            // order.
            std::memcpy(map_.data() + entry + TINDRA_TCMU_HDR_CMD_ID, &id, sizeof id);
            // The flag is set only when a read length is given; otherwise the 0 written below is
            // not read as one.
            const std::uint8_t uflags = answer.readLength ? TINDRA_TCMU_UFLAG_READ_LEN : 0;
            map_[entry + TINDRA_TCMU_HDR_UFLAGS] = uflags;
            map_[entry + TINDRA_TCMU_RSP_SCSI_STATUS] = answer.status;
            store32(entry + TINDRA_TCMU_RSP_READ_LEN, answer.readLength.value_or(0));
            std::uint8_t* const sense = map_.data() + entry + TINDRA_TCMU_RSP_SENSE;
            std::memset(sense, 0, TINDRA_TCMU_SENSE_SIZE);
            if (!answer.sense.empty()) {
                std::memcpy(sense, answer.sense.data(), std::min<std::size_t>(answer.sense.size(), TINDRA_TCMU_SENSE_SIZE));
            }
            // The tail is stored last, with release order, after every answer field is written.
            storeShared(tailField, (tail + length) % ringSize_);
            --unanswered_;
            return true;
        }
        tail = (tail + length) % ringSize_;
        // A skipped entry moves the shared tail at once, even when no command entry follows it.
        storeShared(tailField, tail);
    }
}

std::vector<std::uint8_t> CommandRing::gather(const RingCommand& command) const {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(command.dataLength);
    for (const DataSegment& segment : command.data) {
        // A segment outside the map is left out, so the buffer can be shorter than dataLength.
        if (!fits(segment.offset, segment.length)) continue;
        const auto from = map_.begin() + static_cast<std::ptrdiff_t>(segment.offset);
        bytes.insert(bytes.end(), from, from + static_cast<std::ptrdiff_t>(segment.length));
    }
    return bytes;
}

std::uint64_t CommandRing::scatter(const RingCommand& command, std::span<const std::uint8_t> bytes) {
    std::uint64_t copied = 0;
    for (const DataSegment& segment : command.data) {
        // Stops once the buffer is used up; the count returned may be less than either side holds.
        if (copied == bytes.size()) break;
        if (!fits(segment.offset, segment.length)) continue;
        const std::uint64_t count = std::min<std::uint64_t>(segment.length, bytes.size() - copied);
        std::memcpy(map_.data() + segment.offset, bytes.data() + copied, count);
        copied += count;
    }
    return copied;
}

}  // namespace tindra::tcmu
