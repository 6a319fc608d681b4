// The shared routines that start-up, the window, the scan and the update run all use: the ways the
// program ends, the close box, the wait that keeps the window alive and the staging of a block.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/Ui.h"

namespace tindra {

struct Program;

// Ends the message loop and unloads the ASPI layer. The caller's work ends with the call.
void quitApplication(Program& program);
void lockCloseButton(Program& program);
void unlockCloseButton(Program& program);
// A stop that showed an error after which the drive was not updated: ErrorLevel becomes 1 unless
// it is already higher.
void recordFailure(Program& program);

enum class CloseBox { StaysRemoved, PutBack };

// Ends the update run and the program: shows `message` (none for a No answer), puts the close box
// back when asked, and calls quitApplication. The caller returns at once and sends nothing more.
// A refusal: the drive's identity or the user's answer; ErrorLevel stays as it is.
void fatalStop(Program& program, const std::optional<MessageBoxRequest>& message, CloseBox closeBox);
// A failure: the same stop after an error that left the drive not updated, so the program exits
// with 1 (or the 5 that a failed commit or save set before).
void failureStop(Program& program, const MessageBoxRequest& message, CloseBox closeBox);
// "Error 911!": a failure stop that puts the close box back.
void fatalError911(Program& program);
// "Error 972!!!": the commit failed, so the drive's firmware is in doubt; ErrorLevel becomes 5.
void fatalError972(Program& program);

// Waits in slices of at most 1000 ms, handling window messages after each full slice.
void sleepWithMessages(Program& program, std::int32_t milliseconds);

// Copies `length` bytes from `source` at `offset` to the start of `destination` and writes a zero
// byte behind them. A copy that would read outside the source or not fit (with its zero byte) in
// the destination is refused: false, nothing written.
bool copyBlock(std::span<const std::uint8_t> source, std::int32_t offset, std::uint32_t length,
               std::span<std::uint8_t> destination);

}  // namespace tindra
