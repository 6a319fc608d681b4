// An ASPI layer for the drive layer's tests: answers discovery from a table of adapters and
// devices, records every request it receives, and completes execute requests in virtual time as
// scripted (status, duration, data, sense).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "layer/AspiRecords.h"
#include "fakes/VirtualSystem.h"
#include "layer/Aspi.h"

namespace tindra::drivetest {

// How the layer answers one execute request.
struct ExecAnswer {
    std::uint8_t status = aspi::SS_COMP;
    // Virtual milliseconds from the send until SRB_Status leaves SS_PENDING.
    std::uint64_t durationMs = 1;
    // Written to the start of the data buffer on completion, at most SRB_BufLen bytes.
    std::vector<std::uint8_t> data;
    // Written to SenseArea on completion; without it the sense area is left alone.
    std::optional<std::array<std::uint8_t, 16>> sense;
};

// What an execute request carried when it reached the layer.
struct ReceivedExec {
    std::array<std::uint8_t, 16> cdb{};
    std::uint8_t cdbLength = 0;
    std::uint8_t flags = 0;
    std::uint32_t bufferLength = 0;
    std::uint8_t* buffer = nullptr;
    std::uint8_t senseLength = 0;
    std::uint8_t haId = 0;
    std::uint8_t target = 0;
    std::uint8_t lun = 0;
    void* postProc = nullptr;
    std::uint64_t sentAtMs = 0;
};

struct ReceivedTimeout {
    std::uint8_t haId = 0;
    std::uint8_t target = 0;
    std::uint8_t lun = 0;
    std::uint8_t flags = 0;
    std::uint32_t timeout = 0;
};

class ScriptedAspi : public fakes::TimeListener {
public:
    explicit ScriptedAspi(fakes::VirtualSystem& system) : system_(system) { system.addListener(this); }

    // --- Script ---
    std::uint32_t supportWord = 0x0101;
    // Adapters that answer the inquiry, with HA_Unique byte 3 (their maximum target count).
    std::map<unsigned, std::uint8_t> adapters{{0, 8}};
    // Devices that answer at LUN 0: (adapter, target) -> peripheral device type.
    std::map<std::pair<unsigned, unsigned>, std::uint8_t> devices;
    std::uint8_t timeoutStatus = aspi::SS_COMP;
    // Answers for the next execute requests, in order; then `defaultAnswer`.
    std::deque<ExecAnswer> answers;
    ExecAnswer defaultAnswer;

    // --- What happened ---
    // One line per request, in order: "ha 0", "dev 0:3", "timeout 0:3 14", "exec 0:3 12 00 ...".
    std::vector<std::string> log;
    std::vector<ReceivedExec> execs;
    std::vector<ReceivedTimeout> timeouts;
    // Discovery records that arrived with bytes left over from an earlier answer.
    int reusedRecords = 0;
    std::vector<std::string> logStartingWith(const std::string& prefix) const;

    // A loaded-layer object that forwards here; destroying it (quitApplication) leaves the record.
    std::unique_ptr<Aspi> handle();

    // --- TimeListener ---
    std::optional<std::uint64_t> nextEventMs() const override;
    void advanceTo(std::uint64_t nowMs) override;

    std::uint32_t send(void* request);

private:
    std::uint32_t answerHaInquiry(aspi::SRB_HAInquiry& record);
    std::uint32_t answerDeviceType(aspi::SRB_GDEVBlock& record);
    std::uint32_t answerTimeout(aspi::SRB_GetSetTimeouts& record);
    std::uint32_t acceptExec(aspi::SRB_ExecSCSICmd& record);
    void complete();

    struct Pending {
        aspi::SRB_ExecSCSICmd* record;
        ExecAnswer answer;
        std::uint64_t dueMs;
    };
    fakes::VirtualSystem& system_;
    std::optional<Pending> pending_;
};

std::string hexBytes(const std::uint8_t* bytes, std::size_t count);

}  // namespace tindra::drivetest
