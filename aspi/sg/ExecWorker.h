// The layer's own thread: runs SG_IO requests one after the other, so SendASPI32Command can return
// SS_PENDING at once and the caller polls SRB_Status, as ASPI callers do.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tindra::sg {

class ExecWorker {
public:
    // A job runs on the worker thread; with `cancelled` true it must complete its request as
    // aborted without sending it (the layer is being unloaded).
    using Job = std::function<void(bool cancelled)>;

    ExecWorker();
    // Finishes the job in progress, cancels the queued ones, and joins the thread.
    ~ExecWorker();
    ExecWorker(const ExecWorker&) = delete;
    ExecWorker& operator=(const ExecWorker&) = delete;

    void submit(Job job);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tindra::sg
