// The application shell: start-up and exit status, and the shared routines that end the program,
// lock the close box, wait with the window alive and stage a block for a drive command.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tindra {

struct Program;

// The entry point's body: single-instance check, command line, window, message loop, result log.
// Returns the exit status.
int startProgram(Program& program, const std::vector<std::string>& arguments);

// Ends the message loop and unloads the ASPI layer. The caller's work ends with the call.
void quitApplication(Program& program);
void lockCloseButton(Program& program);
void unlockCloseButton(Program& program);
// A stop that showed an error after which the drive was not updated: ErrorLevel becomes 1 unless
// it is already higher.
void recordFailure(Program& program);
// Error 911 and the end of the program; a failure (ErrorLevel 1).
void fatalError911(Program& program);
void fatalError972(Program& program);
// Waits in slices of at most 1000 ms, handling window messages after each full slice.
void sleepWithMessages(Program& program, std::int32_t milliseconds);

// Copies `length` bytes from `source` at `offset` to the start of `destination` and writes a zero
// byte behind them. A copy that would read outside the source or not fit (with its zero byte) in
// the destination is refused: false, nothing written.
bool copyBlock(std::span<const std::uint8_t> source, std::int32_t offset, std::uint32_t length,
               std::span<std::uint8_t> destination);

}  // namespace tindra
