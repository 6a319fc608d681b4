// What the command layer tells whoever shows the run while a request waits. The layer knows no
// window: the front-end turns these into its status line, its progress bar and its boxes.
#pragma once

namespace tindra {

class DriveWaits {
public:
    virtual ~DriveWaits() = default;
    // After each request, and once a second while a long command runs: the front-end may repaint
    // and take its events (which find RequestInFlight set and send nothing).
    virtual void pump() = 0;
    // A command that may take minutes (the commit) goes to the drive with its time-out set.
    virtual void longCommandStarted() = 0;
    // Another second of the long command went by without its answer.
    virtual void longCommandSecond() = 0;
    // The long command has ended; `timedOut` when the drive took longer than its time-out.
    virtual void longCommandEnded(bool timedOut) = 0;
    // The layer did not take the per-target time-out.
    virtual void timeoutNotSet() = 0;
};

// For a command layer nobody watches.
class UnwatchedDriveWaits final : public DriveWaits {
public:
    void pump() override {}
    void longCommandStarted() override {}
    void longCommandSecond() override {}
    void longCommandEnded(bool) override {}
    void timeoutNotSet() override {}
};

}  // namespace tindra
