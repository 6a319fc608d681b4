// A System in virtual time. Sleeps and thread waits advance a virtual clock; an in-process
// emulated ASPI layer hooked in as a TimeListener completes its requests by that clock. Every call
// that matters is written to `calls`, in order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/System.h"

namespace tindra::fakes {

// Something that changes with time: the emulated drives.
class TimeListener {
public:
    virtual ~TimeListener() = default;
    // When the next thing is due, if anything is.
    virtual std::optional<std::uint64_t> nextEventMs() const = 0;
    // Brings the listener up to `nowMs`.
    virtual void advanceTo(std::uint64_t nowMs) = 0;
};

class VirtualSystem : public System {
public:
    using AspiFactory = std::function<std::unique_ptr<Aspi>()>;

    // --- Configuration ---
    WindowsVersion version{6, 1, true};
    std::string systemDir = "C:\\WINDOWS\\system32";
    std::string currentDir = "C:\\Tindra";
    std::string time = "12:34:56";
    bool runningInstance = false;
    bool workerCreationFails = false;
    bool processTokenOpens = true;
    // Files that exist, with their contents.
    std::map<std::string, std::string> files;
    // Paths whose open fails whatever the mode.
    std::set<std::string> unopenable;
    std::map<std::string, std::string> environment;
    // The platform's folder for the update record; nothing: the platform has none.
    std::optional<std::string> stateDir = std::string("C:\\ProgramData\\Tindra");
    // Folders openStateFolder refuses, with the reason it gives.
    std::map<std::string, std::string> refusedFolders;
    // Whether the standard error stream is a terminal.
    bool errorConsoleOnTerminal = false;
    // Whether the machine offers a hold on sleep and shutdown.
    bool shutdownHoldOffered = true;
    // Called when the hold is taken and when it is given back, so a test can see how far the
    // drives had got at that moment.
    std::function<void()> onShutdownHold;
    std::function<void()> onShutdownRelease;
    // The layer each path loads; a path without one fails to load.
    std::map<std::string, AspiFactory> libraries;
    void addListener(TimeListener* listener) { listeners_.push_back(listener); }
    // Spins without anything due after which a spinWait gives up, so a broken test cannot hang.
    std::uint64_t spinLimitMs = 24ull * 3600 * 1000;

    // --- What happened ---
    std::vector<std::string> calls;
    std::uint64_t nowMs = 0;
    int sleeps = 0;
    int workersStarted = 0;
    // How much of each file had been flushed when it was last flushed.
    std::map<std::string, std::size_t> flushed;
    // How much of each file had been put on the disk when it was last synced.
    std::map<std::string, std::size_t> synced;
    // Who may read each file, as it was last opened.
    std::map<std::string, FileReaders> readers;
    // What was written to the console.
    std::string console;
    // What went to the standard error stream.
    std::string errorConsole;
    // The warnings the system gave where the user sees them (a refused folder).
    std::vector<std::string> warnings;
    // What powerState answers; unknown unless a test sets it.
    PowerState power;
    // True from a granted holdOffShutdown until releaseShutdownHold.
    bool shutdownHeld = false;
    // Calls that start with `prefix`.
    std::vector<std::string> callsStartingWith(const std::string& prefix) const;

    // Moves the clock forward to `t` and brings every listener up to it.
    void advanceTo(std::uint64_t t);

    // --- System ---
    bool activateRunningInstance(const std::string& title) override;
    WindowsVersion windowsVersion() override { return version; }
    std::string systemDirectory() override { return systemDir; }
    std::string currentDirectory() override { return currentDir; }
    std::string pathInDirectory(const std::string& directory, const std::string& name) override {
        return directory + "\\" + name;
    }
    std::string aspiLibraryName() override { return "wnaspi32.dll"; }
    std::string aspiDeletionName() override { return "Wnaspi32.dll"; }
    std::unique_ptr<Aspi> loadAspi(const std::string& path) override;
    void sleep(std::uint32_t milliseconds) override;
    std::uint64_t tickMs() override { return nowMs; }
    void spinWait() override;
    std::unique_ptr<WorkerThread> startWorker(std::function<std::uint32_t()> routine) override;
    bool deleteFile(const std::string& path) override;
    std::unique_ptr<TextFile> openFile(const std::string& path, const std::string& mode,
                                       FileReaders readers = FileReaders::Everyone) override;
    std::string timeOfDay() override { return time; }
    // The virtual clock from midnight of a fixed day.
    std::string utcTimestamp() override;
    std::optional<std::string> environmentVariable(const std::string& name) override;
    // Puts `from` in the place of `to`; written to `calls` as "replace <to> by <from>".
    bool replaceFile(const std::string& from, const std::string& to);
    // `chosen`, else `stateDir`; a folder in `refusedFolders` is refused with a warning.
    std::unique_ptr<TrustedFolder> openStateFolder(const std::optional<std::string>& chosen) override;
    void writeConsole(const std::string& text) override { console += text; }
    void writeErrorConsole(const std::string& text) override { errorConsole += text; }
    bool errorConsoleIsTerminal() override { return errorConsoleOnTerminal; }
    // Both written to `calls`: "hold shutdown: <reason>" and "release shutdown hold".
    bool holdOffShutdown(const std::string& reason) override;
    void releaseShutdownHold() override;
    PowerState powerState() override {
        calls.push_back("power state");
        return power;
    }
    bool openProcessToken() override;
    void enableShutdownPrivilege() override { calls.push_back("enable SeShutdownPrivilege"); }
    void restartComputer() override { calls.push_back("restart"); }

private:
    std::optional<std::uint64_t> nextEvent() const;
    std::vector<TimeListener*> listeners_;
    std::uint64_t spunWithoutEvent_ = 0;
};

}  // namespace tindra::fakes
