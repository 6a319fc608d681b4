/*
 * Keeps a machine in memory for tests: files are strings in `files`, time is the `nowMs` counter,
 * and each call a test may check is appended to `calls`. Time moves only through advanceTo, which
 * also brings each registered TimeListener up to date; sleep, spinWait and worker waits all go
 * through it. A started worker runs to its end at once, then the clock is put back so waits on it
 * meet its end at the right virtual time. Handed-out files, folders, workers and layers hold
 * references to the system and must not outlive it.
 */
#include "fakes/VirtualSystem.h"

#include <cstdio>

#include <algorithm>
#include <stdexcept>

namespace tindra::fakes {

namespace {

// The layer as loaded: unloading it is a call of its own.
class LoadedAspi : public Aspi {
public:
    LoadedAspi(std::unique_ptr<Aspi> inner, std::vector<std::string>& calls, std::string path)
        : inner_(std::move(inner)), calls_(calls), path_(std::move(path)) {}
    // Unloading is recorded as "free <path>" when the wrapper is destroyed.
    ~LoadedAspi() override { calls_.push_back("free " + path_); }
    std::uint32_t getSupportInfo() override { return inner_->getSupportInfo(); }
    std::uint32_t sendCommand(void* request) override { return inner_->sendCommand(request); }
    std::optional<DriveHoldAnswer> holdDrive(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun,
                                             bool hold) override {
        return inner_->holdDrive(adapter, target, lun, hold);
    }

private:
    std::unique_ptr<Aspi> inner_;
    std::vector<std::string>& calls_;
    std::string path_;
};

// The worker ran to its end when it was started; the clock was wound back to the start, and the
// waits then find it ended at the virtual time its request completed.
class FinishedWorker : public WorkerThread {
public:
    FinishedWorker(VirtualSystem& system, std::uint64_t endsAt) : system_(system), endsAt_(endsAt) {}
    bool waitFor(std::uint32_t milliseconds) override {
        // Example: now 100, ends at 250; a 100 ms wait moves the clock to 200 and fails, the next
        // moves it to 250, not 300, and succeeds. A worker already ended leaves the clock where it
        // is.
        if (endsAt_ <= system_.nowMs + milliseconds) {
            system_.advanceTo(std::max(system_.nowMs, endsAt_));
            return true;
        }
        system_.advanceTo(system_.nowMs + milliseconds);
        return false;
    }
    void close() override { system_.calls.push_back("close worker"); }

private:
    VirtualSystem& system_;
    std::uint64_t endsAt_;
};

class MemoryFile : public TextFile {
public:
    MemoryFile(VirtualSystem& system, std::string path) : system_(system), path_(std::move(path)) {}
    // Contents live in the system's map under the path, so they outlast the handle and other
    // handles on the path see them.
    void write(const std::string& text) override { system_.files[path_] += text; }
    void flush() override { system_.flushed[path_] = system_.files[path_].size(); }
    void sync() override {
        flush();
        system_.synced[path_] = system_.files[path_].size();
    }
    void close() override { system_.calls.push_back("close " + path_); }
    std::string read(std::size_t limit) override {
        const std::string& all = system_.files[path_];
        // Each handle keeps its own position; clamping it keeps substr in range if the file was
        // emptied meanwhile. A 10-byte file read 4 at a time gives 4, 4, 2 and then empty strings.
        const std::size_t from = std::min(readAt_, all.size());
        const std::string part = all.substr(from, limit);
        readAt_ = from + part.size();
        return part;
    }

private:
    VirtualSystem& system_;
    std::string path_;
    std::size_t readAt_ = 0;
};

}  // namespace

std::string VirtualSystem::utcTimestamp() {
    // Only the time within the day is shown, on a fixed date: nowMs 3723004 gives 01:02:03.004,
    // and a day later the same text again.
    const std::uint64_t ms = nowMs % (24ull * 3600 * 1000);
    char text[32];
    std::snprintf(text, sizeof text, "2026-01-01T%02u:%02u:%02u.%03uZ", unsigned(ms / 3600000), unsigned(ms / 60000 % 60),
                  unsigned(ms / 1000 % 60), unsigned(ms % 1000));
    return text;
}

std::optional<std::string> VirtualSystem::environmentVariable(const std::string& name) {
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
}

bool VirtualSystem::holdOffShutdown(const std::string& reason) {
    calls.push_back("hold shutdown: " + reason);
    // Set before the callback runs, so the callback sees whether the hold was granted.
    shutdownHeld = shutdownHoldOffered;
    if (onShutdownHold) onShutdownHold();
    return shutdownHeld;
}

void VirtualSystem::releaseShutdownHold() {
    calls.push_back("release shutdown hold");
    shutdownHeld = false;
    if (onShutdownRelease) onShutdownRelease();
}

std::vector<std::string> VirtualSystem::callsStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& call : calls) {
        if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
    }
    return found;
}

void VirtualSystem::advanceTo(std::uint64_t t) {
    // The clock never goes back; for an earlier t listeners are still called with the unchanged
    // time.
    nowMs = std::max(nowMs, t);
    for (auto* listener : listeners_) listener->advanceTo(nowMs);
}

std::optional<std::uint64_t> VirtualSystem::nextEvent() const {
    std::optional<std::uint64_t> next;
    for (const auto* listener : listeners_) {
        auto due = listener->nextEventMs();
        // The earliest time any listener has due, which may already be past; nullopt when none has
        // anything.
        if (due && (!next || *due < *next)) next = due;
    }
    return next;
}

bool VirtualSystem::activateRunningInstance(const std::string& title) {
    calls.push_back("find window " + title);
    if (runningInstance) calls.push_back("bring forward " + title);
    return runningInstance;
}

std::unique_ptr<Aspi> VirtualSystem::loadAspi(const std::string& path) {
    // Recorded even when the load fails, for an unknown path or a factory that returns null.
    calls.push_back("load " + path);
    auto found = libraries.find(path);
    if (found == libraries.end()) return nullptr;
    auto inner = found->second();
    if (!inner) return nullptr;
    return std::make_unique<LoadedAspi>(std::move(inner), calls, path);
}

void VirtualSystem::sleep(std::uint32_t milliseconds) {
    ++sleeps;
    calls.push_back("sleep " + std::to_string(milliseconds));
    advanceTo(nowMs + milliseconds);
}

void VirtualSystem::spinWait() {
    auto due = nextEvent();
    // A future event: jump straight to it. An event due now or earlier: advance in place so its
    // listener handles it. Either way the idle count restarts.
    if (due && *due > nowMs) {
        advanceTo(*due);
        spunWithoutEvent_ = 0;
    } else if (due) {
        advanceTo(nowMs);
        spunWithoutEvent_ = 0;
    } else {
        // Nothing will ever complete the request: a real program would spin until the layer's own
        // time-out. Count it in virtual milliseconds and give up past the limit.
        advanceTo(nowMs + 1);
        // Throws on the first spin past spinLimitMs consecutive idle ones.
        if (++spunWithoutEvent_ > spinLimitMs) throw std::runtime_error("spin wait without end");
    }
}

std::unique_ptr<WorkerThread> VirtualSystem::startWorker(std::function<std::uint32_t()> routine) {
    if (workerCreationFails) {
        calls.push_back("worker refused");
        return nullptr;
    }
    ++workersStarted;
    calls.push_back("start worker");
    // The routine runs here, on the caller's thread, and may move the clock through sleeps or
    // waits; its end time is kept and the clock put back, so waits on the returned worker replay
    // that time. Its return value is dropped.
    const std::uint64_t startedAt = nowMs;
    routine();
    const std::uint64_t endsAt = nowMs;
    nowMs = startedAt;
    return std::make_unique<FinishedWorker>(*this, endsAt);
}

bool VirtualSystem::deleteFile(const std::string& path) {
    calls.push_back("delete " + path);
    // True only when the file existed.
    return files.erase(path) > 0;
}

bool VirtualSystem::replaceFile(const std::string& from, const std::string& to) {
    // Recorded before either check, so failed replacements show too; on success the source file is
    // gone.
    calls.push_back("replace " + to + " by " + from);
    const auto found = files.find(from);
    if (found == files.end() || unopenable.count(to)) return false;
    files[to] = found->second;
    files.erase(found);
    return true;
}

std::unique_ptr<TextFile> VirtualSystem::openFile(const std::string& path, const std::string& mode,
                                                  FileReaders fileReaders) {
    calls.push_back("open " + path + " " + mode);
    // Readers are recorded before any check, so even an open that fails leaves them in `readers`.
    readers[path] = fileReaders;
    if (unopenable.count(path)) return nullptr;
    const bool exists = files.count(path) > 0;
    if (mode == "r") {
        // Reading needs an existing file; "w" modes create or empty it; "a" modes create an empty
        // one if missing and keep what is there; any other mode fails.
        if (!exists) return nullptr;
    } else if (mode == "w" || mode == "w+") {
        files[path].clear();
    } else if (mode == "a" || mode == "a+") {
        files[path];
    } else {
        return nullptr;
    }
    return std::make_unique<MemoryFile>(*this, path);
}

namespace {

// A folder of the virtual system: its files are the system's files under the folder's path.
class VirtualFolder final : public TrustedFolder {
public:
    VirtualFolder(VirtualSystem& system, std::string path) : system_(system), path_(std::move(path)) {}
    std::string pathOf(const std::string& name) override { return system_.pathInDirectory(path_, name); }
    std::unique_ptr<TextFile> openFile(const std::string& name, const std::string& mode,
                                       FileReaders readers) override {
        return system_.openFile(pathOf(name), mode, readers);
    }
    bool replace(const std::string& fromName, const std::string& toName) override {
        return system_.replaceFile(pathOf(fromName), pathOf(toName));
    }

private:
    VirtualSystem& system_;
    std::string path_;
};

}  // namespace

std::unique_ptr<TrustedFolder> VirtualSystem::openStateFolder(const std::optional<std::string>& chosen) {
    // A chosen folder overrides stateDir; with neither, the platform has no folder for the record.
    const std::optional<std::string> folder = chosen ? chosen : stateDir;
    if (!folder) return nullptr;
    const auto refused = refusedFolders.find(*folder);
    if (refused != refusedFolders.end()) {
        const std::string warning = *folder + " is not used for the update record: " + refused->second + ".";
        // Told once a run, as the real systems do.
        if (std::find(warnings.begin(), warnings.end(), warning) == warnings.end()) warnings.push_back(warning);
        return nullptr;
    }
    // The folder itself is not checked; files under it are created by path when opened.
    return std::make_unique<VirtualFolder>(*this, *folder);
}

bool VirtualSystem::openProcessToken() {
    calls.push_back("open process token");
    return processTokenOpens;
}

}  // namespace tindra::fakes
