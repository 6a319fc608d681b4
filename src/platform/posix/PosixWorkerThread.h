// A worker thread with a bounded wait for its end. Closing it, like closing a thread handle,
// leaves a still running thread to finish on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/System.h"

namespace tindra::posix {

// nullptr when the thread cannot be created.
std::unique_ptr<WorkerThread> startPosixWorker(std::function<std::uint32_t()> routine);

}  // namespace tindra::posix
