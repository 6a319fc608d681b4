// The application's hidden top-level window. It carries the application title, by which a second
// copy finds the first, and owns the main window. It never shows itself: a restore asked of it
// (by a second copy) restores the main window instead.
#pragma once

#include <windows.h>

#include <string>

namespace tindra::win32 {

class ApplicationWindow {
public:
    explicit ApplicationWindow(HINSTANCE instance);
    ~ApplicationWindow();
    ApplicationWindow(const ApplicationWindow&) = delete;
    ApplicationWindow& operator=(const ApplicationWindow&) = delete;

    HWND handle() const { return handle_; }
    void setTitle(const std::string& title);
    // The window restored when someone restores this one.
    void setMainWindow(HWND mainWindow) { mainWindow_ = mainWindow; }
    // Mirrors the main window's minimised state, so IsIconic on this window tells it.
    void setMinimised(bool minimised);
    void destroy();

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

    HWND handle_ = nullptr;
    HWND mainWindow_ = nullptr;
};

}  // namespace tindra::win32
