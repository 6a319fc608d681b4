/*
 * Writes the command record as JSON lines. open reads the environment variable and appends to the
 * named file. Each event method returns at once unless that succeeded; otherwise it builds its own
 * field list and hands it to writeLine, which adds the time since open and a UTC timestamp and
 * then flushes. end writes the exit status and drops the file, after which every method does
 * nothing again. jsonString and the hex helpers keep every value printable, so one event never
 * spans two lines.
 */
#include "drive/CommandRecord.h"

#include <algorithm>
#include <cstdio>

namespace tindra {

namespace {

// Upper-case hex separated by single spaces with no leading space, so {0x12, 0x00} gives "12 00";
// the four-byte buffer holds " XX" and its terminator.
std::string hexBytes(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        char part[4];
        std::snprintf(part, sizeof part, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += part;
    }
    return text;
}

// Both direction bits are masked together, so a request with SRB_DIR_IN and SRB_DIR_OUT both set
// reads "both".
const char* directionName(std::uint8_t flags) {
    const std::uint8_t direction = flags & (aspi::SRB_DIR_IN | aspi::SRB_DIR_OUT);
    if (direction == aspi::SRB_DIR_IN) return "in";
    if (direction == aspi::SRB_DIR_OUT) return "out";
    if (direction == 0) return "none";
    return "both";
}

// Ok, and any value outside the enumeration, falls through the switch to "ok".
const char* answerName(MessageAnswer answer) {
    switch (answer) {
    case MessageAnswer::Yes: return "yes";
    case MessageAnswer::No: return "no";
    case MessageAnswer::Ok: break;
    }
    return "ok";
}

std::string driveAddress(std::uint8_t adapter, std::uint8_t target) {
    return std::to_string(adapter) + ":" + std::to_string(target);
}

}  // namespace

std::string jsonString(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (byte < 0x20 || byte >= 0x7F) {
            // Control characters, and bytes of the ANSI code page taken as Latin-1, so the line
            // stays valid UTF-8 whatever a drive or a text holds.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

void CommandRecord::open(System& system) {
    const auto path = system.environmentVariable(CommandRecordVariable);
    if (!path || path->empty()) return;
    // system_ and openedMs_ are set only after the file opens, so the other methods, all guarded
    // by active(), find both in place.
    file_ = system.openFile(*path, "a", FileReaders::OwnerOnly);
    if (!file_) return;
    system_ = &system;
    openedMs_ = system.tickMs();
    writeLine(openedMs_, "\"event\":\"start\"");
}

void CommandRecord::executed(const aspi::SRB_ExecSCSICmd& request, std::span<const std::uint8_t> transfer,
                             std::uint64_t startedMs, RequestPath path) {
    if (!active()) return;
    // SRB_CDBLen comes from the request and is clamped to the CDB array, so a length over the
    // array prints only the bytes the array has.
    const std::size_t cdbLength = std::min<std::size_t>(request.SRB_CDBLen, sizeof request.CDBByte);
    std::string fields = "\"event\":\"request\",\"drive\":\"" + driveAddress(request.SRB_HaId, request.SRB_Target) +
                         "\",\"lun\":" + std::to_string(request.SRB_Lun) + ",\"cdb\":\"" +
                         hexBytes(request.CDBByte, cdbLength) + "\",\"direction\":\"" +
                         directionName(request.SRB_Flags) + "\",\"length\":" + std::to_string(request.SRB_BufLen);
    // Only outgoing data is digested, and only its first SRB_BufLen bytes, cut off at the end of
    // transfer; incoming data is never written.
    if ((request.SRB_Flags & aspi::SRB_DIR_OUT) != 0 && request.SRB_BufLen > 0) {
        fields += ",\"data\":\"" + shortDigest(transfer.first(std::min<std::size_t>(request.SRB_BufLen, transfer.size()))) + "\"";
    }
    fields += std::string(",\"path\":\"") + (path == RequestPath::Long ? "long" : "short") + "\"" +
              ",\"status\":" + std::to_string(request.SRB_Status) + ",\"host_status\":" +
              std::to_string(request.SRB_HaStat) + ",\"target_status\":" + std::to_string(request.SRB_TargStat);
    // The sense area keeps the bytes of an earlier request until new ones arrive: only a failed
    // request's sense bytes are its own.
    if (request.SRB_Status != aspi::SS_COMP) {
        const std::size_t senseLength = std::min<std::size_t>(request.SRB_SenseLen, sizeof request.SenseArea);
        fields += ",\"sense\":\"" + hexBytes(request.SenseArea, senseLength) + "\"";
    }
    // Elapsed milliseconds from hand-over to completion, on the same System clock as startedMs.
    fields += ",\"ms\":" + std::to_string(system_->tickMs() - startedMs);
    writeLine(startedMs, fields);
}

void CommandRecord::timeoutSet(const aspi::SRB_GetSetTimeouts& request, std::uint64_t startedMs) {
    if (!active()) return;
    writeLine(startedMs, "\"event\":\"timeout\",\"drive\":\"" + driveAddress(request.SRB_HaId, request.SRB_Target) +
                             "\",\"lun\":" + std::to_string(request.SRB_Lun) +
                             ",\"half_seconds\":" + std::to_string(request.SRB_Timeout) +
                             ",\"status\":" + std::to_string(request.SRB_Status) +
                             ",\"ms\":" + std::to_string(system_->tickMs() - startedMs));
}

void CommandRecord::message(const MessageBoxRequest& request, MessageAnswer answer) {
    if (!active()) return;
    // A box without a caption writes JSON null rather than an empty string.
    writeLine(system_->tickMs(), "\"event\":\"message\",\"text\":" + jsonString(request.text) + ",\"caption\":" +
                                     (request.caption ? jsonString(*request.caption) : std::string("null")) +
                                     ",\"answer\":\"" + answerName(answer) + "\"");
}

void CommandRecord::driveHold(std::uint8_t adapter, std::uint8_t target, bool hold, const DriveHoldAnswer& answer) {
    if (!active()) return;
    writeLine(system_->tickMs(), "\"event\":\"hold\",\"drive\":\"" + driveAddress(adapter, target) +
                                     "\",\"hold\":" + (hold ? "true" : "false") + ",\"code\":" +
                                     std::to_string(answer.code) + ",\"text\":" + jsonString(answer.text));
}

void CommandRecord::warning(const std::string& text) {
    if (!active()) return;
    writeLine(system_->tickMs(), "\"event\":\"warning\",\"text\":" + jsonString(text));
}

void CommandRecord::end(int exitStatus) {
    if (!active()) return;
    writeLine(system_->tickMs(), "\"event\":\"end\",\"exit_status\":" + std::to_string(exitStatus));
    // Resetting file_ makes active() false, so calls after end write nothing.
    file_->close();
    file_.reset();
}

void CommandRecord::writeLine(std::uint64_t atMs, const std::string& fields) {
    // An event stamped before the record opened counts as 0, rather than wrapping the unsigned
    // difference.
    const std::uint64_t sinceOpen = atMs >= openedMs_ ? atMs - openedMs_ : 0;
    file_->write("{\"t\":" + std::to_string(sinceOpen) + ",\"time\":\"" + system_->utcTimestamp() + "\"," + fields + "}\n");
    file_->flush();
}

}  // namespace tindra
