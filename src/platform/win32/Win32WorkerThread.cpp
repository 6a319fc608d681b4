#include "platform/win32/Win32WorkerThread.h"

namespace tindra::win32 {

namespace {

// The thread owns its routine: it stays valid however long the thread outlives its handle.
struct WorkerStart {
    std::function<std::uint32_t()> routine;
};

DWORD WINAPI workerEntry(LPVOID parameter) {
    std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(parameter));
    try {
        return start->routine();
    } catch (...) {
        // Nothing may unwind out of a thread's entry point.
        return 0;
    }
}

}  // namespace

std::unique_ptr<WorkerThread> Win32WorkerThread::start(std::function<std::uint32_t()> routine) {
    auto start = std::make_unique<WorkerStart>(WorkerStart{std::move(routine)});
    DWORD threadId = 0;
    HANDLE handle = CreateThread(nullptr, 0, workerEntry, start.get(), 0, &threadId);
    if (handle == nullptr) return nullptr;
    start.release();  // the thread deletes it
    return std::unique_ptr<WorkerThread>(new Win32WorkerThread(handle));
}

Win32WorkerThread::~Win32WorkerThread() { close(); }

bool Win32WorkerThread::waitFor(std::uint32_t milliseconds) {
    if (handle_ == nullptr) return true;
    return WaitForSingleObject(handle_, milliseconds) == WAIT_OBJECT_0;
}

void Win32WorkerThread::close() {
    if (handle_ == nullptr) return;
    CloseHandle(handle_);
    handle_ = nullptr;
}

}  // namespace tindra::win32
