// The kernel's side of a TCMU ring, in memory: queues command, task management and padding
// entries the way target_core_user lays them out, and reads the answers back the way it reaps them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "RingLayout.h"

namespace tindra::tcmu::test {

struct KernelAnswer {
    std::uint16_t id;
    std::uint8_t status;
    bool readLengthSet;
    std::uint32_t readLength;
    std::vector<std::uint8_t> sense;  // the first 18 bytes
};

class KernelRing {
public:
    static constexpr std::uint32_t RingOffset = TINDRA_TCMU_MB_SIZE;
    static constexpr std::uint32_t DataOffset = 8192;

    explicit KernelRing(std::uint32_t ringSize = 4096, std::size_t mapSize = 256 * 1024)
        : storage_(mapSize / 8, 0), ringSize_(ringSize) {
        put16(TINDRA_TCMU_MB_VERSION, 2);
        put16(TINDRA_TCMU_MB_FLAGS, TINDRA_TCMU_FLAG_CAP_OOOC | TINDRA_TCMU_FLAG_CAP_READ_LEN | TINDRA_TCMU_FLAG_CAP_TMR);
        put32(TINDRA_TCMU_MB_CMDR_OFF, RingOffset);
        put32(TINDRA_TCMU_MB_CMDR_SIZE, ringSize);
    }

    std::span<std::uint8_t> map() { return {bytes(), storage_.size() * 8}; }
    std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(storage_.data()); }
    void put16(std::uint64_t at, std::uint16_t v) { std::memcpy(bytes() + at, &v, 2); }
    void put32(std::uint64_t at, std::uint32_t v) { std::memcpy(bytes() + at, &v, 4); }
    void put64(std::uint64_t at, std::uint64_t v) { std::memcpy(bytes() + at, &v, 8); }
    std::uint32_t get32(std::uint64_t at) { std::uint32_t v; std::memcpy(&v, bytes() + at, 4); return v; }

    // Queues a command whose data is split into segments of these lengths (data-out bytes copied in
    // when given). Returns the entry's ring position.
    std::uint32_t queueCommand(std::uint16_t id, std::vector<std::uint8_t> cdb, std::vector<std::uint32_t> segments,
                               std::span<const std::uint8_t> dataOut = {}) {
        // At least a whole entry, so that the answer fits; the command block after it.
        const std::uint32_t cdbAt = std::max<std::uint32_t>(
            TINDRA_TCMU_REQ_IOV + static_cast<std::uint32_t>(segments.size()) * TINDRA_TCMU_IOV_SIZE,
            TINDRA_TCMU_CMD_ENTRY_SIZE);
        const std::uint32_t length = cdbAt + ((static_cast<std::uint32_t>(cdb.size()) + 7) & ~7u);
        const std::uint32_t entry = reserve(length);
        const std::uint64_t base = RingOffset + entry;
        std::memset(bytes() + base, 0, length);
        put32(base + TINDRA_TCMU_HDR_LEN_OP, length | TINDRA_TCMU_OP_CMD);
        put16(base + TINDRA_TCMU_HDR_CMD_ID, id);
        bytes()[base + TINDRA_TCMU_HDR_UFLAGS] = 0xFF;  // stale flags: the answer must set its own
        put32(base + TINDRA_TCMU_REQ_IOV_CNT, static_cast<std::uint32_t>(segments.size()));
        put64(base + TINDRA_TCMU_REQ_CDB_OFF, base + cdbAt);
        std::memcpy(bytes() + base + cdbAt, cdb.data(), cdb.size());
        std::size_t copied = 0;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            put64(base + TINDRA_TCMU_REQ_IOV + i * 16, dataNext_);
            put64(base + TINDRA_TCMU_REQ_IOV + i * 16 + 8, segments[i]);
            for (std::uint32_t b = 0; b < segments[i]; ++b) {
                bytes()[dataNext_ + b] = copied < dataOut.size() ? dataOut[copied++] : 0xEE;
            }
            segmentStarts.push_back(dataNext_);
            dataNext_ += (segments[i] + 4095) & ~4095u;
        }
        publish(entry + length);
        return entry;
    }

    void queueTaskManagement(std::uint8_t function, std::vector<std::uint16_t> ids) {
        const std::uint32_t length = (TINDRA_TCMU_TMR_CMD_IDS + static_cast<std::uint32_t>(ids.size()) * 2 + 7) & ~7u;
        const std::uint32_t entry = reserve(length);
        const std::uint64_t base = RingOffset + entry;
        std::memset(bytes() + base, 0, length);
        put32(base + TINDRA_TCMU_HDR_LEN_OP, length | TINDRA_TCMU_OP_TMR);
        bytes()[base + TINDRA_TCMU_TMR_TYPE] = function;
        put32(base + TINDRA_TCMU_TMR_CMD_CNT, static_cast<std::uint32_t>(ids.size()));
        for (std::size_t i = 0; i < ids.size(); ++i) put16(base + TINDRA_TCMU_TMR_CMD_IDS + 2 * i, ids[i]);
        publish(entry + length);
    }

    // What the handler answered since the last call, in ring order (the kernel's reaping).
    std::vector<KernelAnswer> reap() {
        std::vector<KernelAnswer> answers;
        const std::uint32_t tail = get32(TINDRA_TCMU_MB_CMD_TAIL);
        while (cleaned_ != tail) {
            const std::uint64_t base = RingOffset + cleaned_;
            const std::uint32_t lenOp = get32(base);
            if ((lenOp & TINDRA_TCMU_OP_MASK) == TINDRA_TCMU_OP_CMD) {
                KernelAnswer a{};
                std::memcpy(&a.id, bytes() + base + TINDRA_TCMU_HDR_CMD_ID, 2);
                a.status = bytes()[base + TINDRA_TCMU_RSP_SCSI_STATUS];
                a.readLengthSet = (bytes()[base + TINDRA_TCMU_HDR_UFLAGS] & TINDRA_TCMU_UFLAG_READ_LEN) != 0;
                a.readLength = get32(base + TINDRA_TCMU_RSP_READ_LEN);
                a.sense.assign(bytes() + base + TINDRA_TCMU_RSP_SENSE, bytes() + base + TINDRA_TCMU_RSP_SENSE + 18);
                answers.push_back(a);
            }
            cleaned_ = (cleaned_ + (lenOp & ~TINDRA_TCMU_OP_MASK)) % ringSize_;
        }
        return answers;
    }

    std::vector<std::uint64_t> segmentStarts;  // data offsets of every segment queued, in order

private:
    // Room for an entry; at the ring's end a padding entry fills what is left, as the kernel does.
    std::uint32_t reserve(std::uint32_t length) {
        if (head_ + length > ringSize_) {
            put32(RingOffset + head_, (ringSize_ - head_) | TINDRA_TCMU_OP_PAD);
            head_ = 0;
        }
        return head_;
    }
    void publish(std::uint32_t end) {
        head_ = end % ringSize_;
        put32(TINDRA_TCMU_MB_CMD_HEAD, head_);
    }

    std::vector<std::uint64_t> storage_;
    std::uint32_t ringSize_;
    std::uint32_t head_ = 0;
    std::uint32_t cleaned_ = 0;
    std::uint64_t dataNext_ = DataOffset;
};

}  // namespace tindra::tcmu::test
