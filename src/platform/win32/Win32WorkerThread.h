// A worker thread of the long-running command runner, started with CreateThread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/System.h"

namespace tindra::win32 {

class Win32WorkerThread final : public WorkerThread {
public:
    // Starts `routine` at once with the default stack size; nullptr when no thread was created.
    static std::unique_ptr<WorkerThread> start(std::function<std::uint32_t()> routine);
    ~Win32WorkerThread() override;
    Win32WorkerThread(const Win32WorkerThread&) = delete;
    Win32WorkerThread& operator=(const Win32WorkerThread&) = delete;

    bool waitFor(std::uint32_t milliseconds) override;
    void close() override;

private:
    explicit Win32WorkerThread(HANDLE handle) : handle_(handle) {}
    HANDLE handle_;
};

}  // namespace tindra::win32
