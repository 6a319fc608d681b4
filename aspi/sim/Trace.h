// The trace: one entry per request the layer received, in order of receipt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SimConfig.h"

namespace tindra::sim {

struct TraceEntry {
    std::uint64_t receivedMs = 0;
    std::uint64_t completedMs = 0;  // equals receivedMs for requests completed at once
    std::uint8_t request = 0;       // SRB_Cmd
    std::uint8_t adapter = 0;
    std::uint8_t target = 0;
    std::uint8_t lun = 0;
    std::vector<std::uint8_t> cdb;  // execute requests: SRB_CDBLen bytes (at most 16)
    std::uint8_t direction = 0;     // SRB_Flags & (SRB_DIR_IN | SRB_DIR_OUT)
    std::uint32_t length = 0;       // SRB_BufLen
    std::uint32_t residual = 0;     // data in: bytes of the buffer the drive left unsent
    std::string dataSha256;         // data sent to the drive (direction out, length > 0), else empty
    std::uint32_t timeout = 0;      // SC_GETSET_TIMEOUTS: SRB_Timeout in half-seconds
    std::uint8_t status = 0;        // SRB_Status at completion; SS_PENDING while in flight
    std::optional<SenseCode> sense; // CHECK CONDITION answers

    // The command block as upper-case hex bytes separated by blanks, e.g. "12 00 00 00 24 00 ...".
    std::string cdbHex() const;
};

// Name of a request code as the trace writes it ("exec", "ha_inquiry", ...).
std::string requestName(std::uint8_t request);
// One JSON object on one line, without the line end.
std::string toJsonLine(const TraceEntry& entry);
// "05/24/00"
std::string senseText(const SenseCode& sense);

}  // namespace tindra::sim
