// The hold on sleep and shutdown for the length of an update run: a drive that loses power or its
// host in the middle of an upload or a commit may never start again. Taken when the run starts on
// its drives, given back when the run has ended, whichever way it ends.
#pragma once

#include <string>

namespace tindra {

struct Program;

class RunProtection {
public:
    explicit RunProtection(Program& program);
    ~RunProtection() { release(); }
    RunProtection(const RunProtection&) = delete;
    RunProtection& operator=(const RunProtection&) = delete;

    void release();

private:
    Program& program_;
    bool taken_ = true;
};

// Why the program holds the machine up, naming the queued drives as the drive list shows them.
// Only printable ASCII: the text goes to other programs, and a drive's identity is whatever it says.
std::string protectionReason(const Program& program);

}  // namespace tindra
