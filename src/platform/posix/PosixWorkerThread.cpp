/*
 * Runs a routine on its own std::thread and lets the owner wait for it with a time limit. The
 * routine's end is recorded in a WorkerEnd that the thread and the owner share under a mutex.
 * close joins a finished thread and detaches one still running, so it never blocks. The routine's
 * return value is discarded.
 */
#include "platform/posix/PosixWorkerThread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace tindra::posix {

namespace {

// Shared by the thread and its owner, so a thread left running after close() touches nothing freed.
struct WorkerEnd {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

class PosixWorkerThread : public WorkerThread {
public:
    explicit PosixWorkerThread(std::function<std::uint32_t()> routine) : end_(std::make_shared<WorkerEnd>()) {
        // The lambda holds its own share of the WorkerEnd, so a detached thread still writes to
        // live memory.
        thread_ = std::thread([end = end_, routine = std::move(routine)] {
            routine();
            std::lock_guard lock(end->mutex);
            end->done = true;
            end->ended.notify_all();
        });
    }
    PosixWorkerThread(const PosixWorkerThread&) = delete;
    PosixWorkerThread& operator=(const PosixWorkerThread&) = delete;
    ~PosixWorkerThread() override { close(); }

    bool waitFor(std::uint32_t milliseconds) override {
        std::unique_lock lock(end_->mutex);
        // The predicate covers spurious wakeups and a routine that ended before the wait began;
        // false means the time ran out.
        return end_->ended.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return end_->done; });
    }

    void close() override {
        if (!thread_.joinable()) return;
        bool done = false;
        {
            std::lock_guard lock(end_->mutex);
            done = end_->done;
        }
        if (done) {
            thread_.join();
        } else {
            // The detached thread runs on alone; only its shared WorkerEnd ties it to this object.
            thread_.detach();
        }
    }

private:
    std::shared_ptr<WorkerEnd> end_;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<WorkerThread> startPosixWorker(std::function<std::uint32_t()> routine) {
    try {
        return std::make_unique<PosixWorkerThread>(std::move(routine));
    } catch (const std::system_error&) {
        return nullptr;
    }
}

}  // namespace tindra::posix
