// Serves the command rings of several TCMU devices from one Emulator, one emulated drive per
// device. A command goes to its drive as an ASPI execute request and stays parked until the drive
// has answered it, so a long commit holds up neither the other drives nor the commands that follow
// it; answers go back in the order the drive finishes them. A command the drive never answers
// stays parked until the kernel aborts it.
//
// Time is the emulator's (virtual milliseconds): the caller converts its clock with time_scale.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CommandRing.h"
#include "Emulator.h"
#include "layer/AspiRecords.h"

namespace tindra::tcmu {

class BackstoreServer {
public:
    explicit BackstoreServer(sim::Emulator& emulator);
    ~BackstoreServer();
    BackstoreServer(const BackstoreServer&) = delete;
    BackstoreServer& operator=(const BackstoreServer&) = delete;

    // Adds a device whose ring outlives the server; its commands go to the drive at adapter:target.
    // Returns the device's index.
    std::size_t addDevice(CommandRing& ring, std::uint8_t adapter, std::uint8_t target);

    // Takes what the device's ring holds, hands the commands to the drive and carries out aborts.
    // Returns false when the ring is broken (CommandRing::problem()).
    bool serve(std::size_t device, std::uint64_t nowMs);
    // Lets the drives' time run to nowMs and answers what they finished. True when an answer went
    // into a ring (the kernel is due a notification), per device in `answered`.
    void advanceTo(std::uint64_t nowMs, std::vector<bool>& answered);

    // When the drives next finish something; nullopt when nothing is due.
    std::optional<std::uint64_t> nextEventMs() const { return emulator_.nextEventMs(); }

    std::size_t parkedCommands() const { return parked_.size(); }
    // The commands answered as an empty drive, and those aborted, since the start.
    std::uint64_t emptyDriveAnswers() const { return emptyDriveAnswers_; }
    std::uint64_t abortedCommands() const { return aborted_; }
    // Told of each command answered as an empty drive: the drive's address, the opcode and the time
    // it was taken, so a test can tell the system's own commands from the program's.
    using OwnAnswerLog = std::function<void(std::uint8_t adapter, std::uint8_t target, std::uint8_t opcode,
                                            std::uint64_t atMs)>;
    void logOwnAnswers(OwnAnswerLog log) { ownAnswerLog_ = std::move(log); }

private:
    struct Device {
        CommandRing* ring;
        std::uint8_t adapter;
        std::uint8_t target;
    };
    struct Parked {
        std::size_t device;
        RingCommand command;
        std::unique_ptr<aspi::SRB_ExecSCSICmd> request;
        std::vector<std::uint8_t> buffer;
        bool neverAnswered = false;  // the drive let it time out: only an abort ends it
        bool aborted = false;        // answered already; kept until the drive lets go of the request
    };

    void start(std::size_t device, RingCommand command);
    bool answerFinished(Parked& parked);
    void abort(std::size_t device, const std::vector<std::uint16_t>& ids);

    sim::Emulator& emulator_;
    std::vector<Device> devices_;
    std::vector<Parked> parked_;
    std::vector<bool> pendingNotify_;
    std::map<const void*, std::uint32_t> residuals_;  // data-in requests the drive answered short
    std::uint64_t emptyDriveAnswers_ = 0;
    std::uint64_t aborted_ = 0;
    std::uint64_t servedAtMs_ = 0;
    OwnAnswerLog ownAnswerLog_;
};

}  // namespace tindra::tcmu
