// The command ring of one TCMU device, over the bytes of its map: reads what the kernel queued and
// writes the answers back. Knows nothing of files or of the drive behind it, so that tests can lay
// a mailbox out in memory.
//
// The handler may answer in any order: an answer goes into the oldest entry not yet answered,
// carrying the identifier of the command it answers, and the tail moves past it. So every entry
// is copied out (take()) before any answer can overwrite it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tindra::tcmu {

// A piece of the command's data, as an offset from the map's start and a length.
struct DataSegment {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct RingCommand {
    std::uint16_t id = 0;
    std::vector<std::uint8_t> cdb;  // as long as its operation code's group says
    std::vector<DataSegment> data;
    std::uint64_t dataLength = 0;   // all segments together
};

// The kernel asks to abort these commands (ABORT_TASK), or another task management function.
struct RingTaskManagement {
    std::uint8_t function = 0;
    std::vector<std::uint16_t> commandIds;
};

struct RingAnswer {
    std::uint8_t status = 0;                  // SCSI status byte
    std::vector<std::uint8_t> sense;          // on CHECK CONDITION; at most 96 bytes are kept
    std::optional<std::uint32_t> readLength;  // data-in bytes transferred, when fewer than asked
};

class CommandRing {
public:
    // `map`: the whole map of the device. False in valid() when the mailbox does not fit it.
    explicit CommandRing(std::span<std::uint8_t> map);

    bool valid() const { return problem_.empty(); }
    // What made the ring unusable (a broken mailbox or entry); empty while it is sound.
    const std::string& problem() const { return problem_; }

    // Copies out every entry the kernel queued since the last call.
    void take(std::vector<RingCommand>& commands, std::vector<RingTaskManagement>& management);

    // Answers one command that take() returned and moves the tail past the answered entry. False
    // when no entry is left to hold it (more answers than commands taken).
    bool answer(std::uint16_t id, const RingAnswer& answer);

    // Copies between the data area and a buffer; segments outside the map are left out.
    std::vector<std::uint8_t> gather(const RingCommand& command) const;
    std::uint64_t scatter(const RingCommand& command, std::span<const std::uint8_t> bytes);

    // The number of entries taken but not answered yet.
    std::size_t unanswered() const { return unanswered_; }

private:
    std::uint32_t load32(std::uint64_t offset) const;
    std::uint64_t load64(std::uint64_t offset) const;
    void store32(std::uint64_t offset, std::uint32_t value);
    bool fits(std::uint64_t offset, std::uint64_t length) const;
    void fail(const std::string& problem);

    std::span<std::uint8_t> map_;
    std::uint32_t ringOffset_ = 0;
    std::uint32_t ringSize_ = 0;
    std::uint32_t readPosition_ = 0;  // the next entry to take, relative to the ring
    std::size_t unanswered_ = 0;
    std::string problem_;
};

}  // namespace tindra::tcmu
