/*
 * Renders trace entries as single-line JSON objects, and supplies the names and hex forms they use
 * for request codes, transfer directions, sense codes and command blocks. Fields common to every
 * request come first. Execute requests add the command block, direction, length and data hash;
 * time-out requests add the direction and time-out; a sense field appears only when one was
 * recorded.
 */
#include "Trace.h"

#include <cstdio>

#include "layer/AspiRecords.h"

namespace tindra::sim {
namespace {

// Two upper-case hex digits; the three-byte buffer also holds the terminator.
std::string hexByte(std::uint8_t value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

std::string directionName(std::uint8_t direction) {
    if (direction == aspi::SRB_DIR_IN) return "in";
    if (direction == aspi::SRB_DIR_OUT) return "out";
    if (direction == 0) return "none";
    // Both direction bits set, or any other nonzero value.
    return "both";
}

}  // namespace

std::string TraceEntry::cdbHex() const {
    std::string text;
    for (std::uint8_t byte : cdb) {
        if (!text.empty()) text += ' ';
        text += hexByte(byte);
    }
    return text;
}

std::string requestName(std::uint8_t request) {
    switch (request) {
    case aspi::SC_HA_INQUIRY: return "ha_inquiry";
    case aspi::SC_GET_DEV_TYPE: return "get_dev_type";
    case aspi::SC_EXEC_SCSI_CMD: return "exec";
    case aspi::SC_GETSET_TIMEOUTS: return "timeouts";
    // Unknown request codes stay visible, e.g. 0x07 becomes "request_07".
    default: return "request_" + hexByte(request);
    }
}

std::string senseText(const SenseCode& sense) {
    return hexByte(sense.key) + "/" + hexByte(sense.asc) + "/" + hexByte(sense.ascq);
}

std::string toJsonLine(const TraceEntry& entry) {
    // Times are the virtual milliseconds of receipt and completion, e.g. {"time":10,"done":12,...
    // for a request answered 2 ms later.
    std::string line = "{\"time\":" + std::to_string(entry.receivedMs) +
                       ",\"done\":" + std::to_string(entry.completedMs) + ",\"request\":\"" +
                       requestName(entry.request) + "\",\"adapter\":" + std::to_string(entry.adapter) +
                       ",\"target\":" + std::to_string(entry.target) + ",\"lun\":" + std::to_string(entry.lun);
    if (entry.request == aspi::SC_EXEC_SCSI_CMD) {
        line += ",\"cdb\":\"" + entry.cdbHex() + "\",\"direction\":\"" + directionName(entry.direction) +
                "\",\"length\":" + std::to_string(entry.length) + ",\"data_sha256\":\"" + entry.dataSha256 + "\"";
    }
    if (entry.request == aspi::SC_GETSET_TIMEOUTS) {
        line += ",\"direction\":\"" + directionName(entry.direction) +
                "\",\"timeout\":" + std::to_string(entry.timeout);
    }
    line += ",\"status\":" + std::to_string(entry.status);
    // Written as "key/asc/ascq", e.g. "05/24/00".
    if (entry.sense) line += ",\"sense\":\"" + senseText(*entry.sense) + "\"";
    line += "}";
    return line;
}

}  // namespace tindra::sim
