// Keeps Windows awake and asks it to hold a shutdown while the firmware of a drive is replaced:
// the thread's execution state keeps the system from sleeping, and a shutdown-block reason on the
// main window tells the user why the program asks the shutdown to wait. The shutdown-block calls
// came with Windows Vista, so they are looked up when needed and simply left out where missing.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace tindra::win32 {

class ShutdownHold {
public:
    // `mainWindow` gives the window that carries the reason (nullptr while there is none).
    explicit ShutdownHold(std::function<HWND()> mainWindow) : mainWindow_(std::move(mainWindow)) {}
    ~ShutdownHold() { release(); }
    ShutdownHold(const ShutdownHold&) = delete;
    ShutdownHold& operator=(const ShutdownHold&) = delete;

    // True when the system took the execution state.
    bool take(const std::string& reason);
    void release();

private:
    std::function<HWND()> mainWindow_;
    bool held_ = false;
    HWND reasonWindow_ = nullptr;
};

}  // namespace tindra::win32
