#include "ExecWorker.h"

#include <pthread.h>
#include <signal.h>

namespace tindra::sg {

ExecWorker::ExecWorker() {
    // The thread inherits the mask: no signal ever interrupts an SG_IO wait, whose command the
    // drive may already have taken.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    thread_ = std::thread([this] { run(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

ExecWorker::~ExecWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void ExecWorker::submit(Job job) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void ExecWorker::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        const bool cancelled = stopping_;
        lock.unlock();
        job(cancelled);
        lock.lock();
    }
}

}  // namespace tindra::sg
