// The shell's routines: the ways the program ends, the close box, and the two fatal errors of the
// update run as the shell presents them.
#pragma once

#include <cstdint>

namespace tindra {

struct Program;

// Ends the message loop and unloads the ASPI layer. The caller's work ends with the call.
void quitApplication(Program& program);
void lockCloseButton(Program& program);
void unlockCloseButton(Program& program);
// ErrorLevel becomes `level` unless it is already higher: an exit status is never lowered.
void raiseErrorLevel(Program& program, std::int8_t level);
// An error after which the drive was not updated: ErrorLevel becomes 1 unless it is already higher.
void recordFailure(Program& program);

// "Error 911!": the run ends through its one stop handler; exit status 1.
void fatalError911(Program& program);
// "Error 972!!!": the commit failed, so the drive's firmware is in doubt; exit status 5.
void fatalError972(Program& program);

}  // namespace tindra
