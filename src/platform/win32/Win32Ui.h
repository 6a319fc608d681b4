// The window toolkit on Win32: the hidden application window, the main window with native
// controls, modal message boxes, the message pump and the message loop.
#pragma once

#include <windows.h>

#include <exception>
#include <memory>

#include "platform/Ui.h"
#include "platform/win32/ApplicationWindow.h"
#include "platform/win32/MainWindow.h"

namespace tindra::win32 {

class Win32Ui final : public Ui {
public:
    explicit Win32Ui(HINSTANCE instance);
    ~Win32Ui() override;
    Win32Ui(const Win32Ui&) = delete;
    Win32Ui& operator=(const Win32Ui&) = delete;

    void setApplicationTitle(const std::string& title) override;
    void attachMainWindow(TForm1& form) override;
    void controlChanged(ControlId id) override;
    void setFocus(ControlId id) override;
    MessageAnswer showMessage(const MessageBoxRequest& request) override;
    void processMessages() override;
    void runMessageLoop() override;
    void terminate() override;
    void showException(const std::string& text) override;

    // Destroys the windows; call before the window model goes away.
    void destroyWindows();
    // The main window; nullptr before it exists and after it is gone.
    HWND mainWindowHandle() const { return mainWindow_ ? mainWindow_->handle() : nullptr; }

private:
    ApplicationWindow& applicationWindow();
    // Hands one message to its window; false when it was the end of the session.
    bool dispatch(MSG& message);
    void rethrowFailure();
    HWND messageOwner() const;

    HINSTANCE instance_;
    std::unique_ptr<ApplicationWindow> applicationWindow_;
    std::unique_ptr<MainWindow> mainWindow_;
    std::exception_ptr failure_;
    std::string applicationTitle_;
    bool terminated_ = false;
};

}  // namespace tindra::win32
