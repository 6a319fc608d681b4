// Completion of a successful update run: the restart question and the restart.
#pragma once

namespace tindra {

struct Program;

// Tells the user that the update succeeded and ends the program; on Yes it also deletes the ASPI
// library file from the current directory and restarts the computer.
void completeUpdate(Program& program);

}  // namespace tindra
