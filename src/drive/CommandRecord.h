// The command record: when the environment variable TINDRA_LOG names a file, every request sent
// to a drive, every message box with its answer and the exit status are appended to it, one JSON
// object per line. Each line is flushed as it is written, so the record holds everything up to a
// crash or a power cut. The record only observes: whether it is there, or its file can be written,
// changes nothing the program does. docs/command-log.md describes the lines.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "layer/AspiRecords.h"
#include "layer/Aspi.h"
#include "platform/System.h"
#include "platform/Ui.h"
#include "text/ShortDigest.h"

namespace tindra {

inline constexpr char CommandRecordVariable[] = "TINDRA_LOG";

enum class RequestPath : std::uint8_t { Short, Long };

class CommandRecord {
public:
    // Opens the file for appending and writes the start line. Nothing is recorded when the
    // variable is unset or empty or the file cannot be opened.
    void open(System& system);
    bool active() const { return file_ != nullptr; }

    // An execute request that the layer has completed; `startedMs` is the System clock when it was
    // handed to the layer, `transfer` the buffer its data went out of.
    void executed(const aspi::SRB_ExecSCSICmd& request, std::span<const std::uint8_t> transfer,
                  std::uint64_t startedMs, RequestPath path);
    // A time-out record for one target, as the layer answered it.
    void timeoutSet(const aspi::SRB_GetSetTimeouts& request, std::uint64_t startedMs);
    void message(const MessageBoxRequest& request, MessageAnswer answer);
    // The layer's answer when it was asked to hold (or give back) a drive for the update.
    void driveHold(std::uint8_t adapter, std::uint8_t target, bool hold, const DriveHoldAnswer& answer);
    // A warning for whoever reads the record, where the program has no error stream to show it.
    void warning(const std::string& text);
    // The last line: the status the program exits with. The file is closed.
    void end(int exitStatus);

private:
    // Writes `{"t":...,"time":"...",<fields>}` and flushes it.
    void writeLine(std::uint64_t atMs, const std::string& fields);

    System* system_ = nullptr;
    std::unique_ptr<TextFile> file_;
    std::uint64_t openedMs_ = 0;
};

// `text` as a JSON string, quotes included.
std::string jsonString(const std::string& text);

}  // namespace tindra
