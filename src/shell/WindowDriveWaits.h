// The window's side of the command layer's waits: the status line and the progress bar follow a
// long command, and a command that outlasted its time-out gets the "Time Out" box.
#pragma once

#include "drive/DriveWaits.h"

namespace tindra {

struct Program;

class WindowDriveWaits final : public DriveWaits {
public:
    explicit WindowDriveWaits(Program& program) : program_(program) {}

    void pump() override;
    void longCommandStarted() override;
    // Each second moves the bar one step, or back to its start once it is full.
    void longCommandSecond() override;
    void longCommandEnded(bool timedOut) override;
    void timeoutNotSet() override;

private:
    Program& program_;
};

}  // namespace tindra
