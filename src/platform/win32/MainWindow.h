// The main window with native controls, built from the design table and kept in step with the
// window model: every change of the model is copied to its control, and every user event calls
// the model's handler.
#pragma once

#include <windows.h>

#include <array>
#include <exception>
#include <string>
#include <vector>

#include "platform/Ui.h"
#include "platform/win32/FontCache.h"

namespace tindra::win32 {

class ApplicationWindow;

class MainWindow {
public:
    // Creates the window hidden, owned by the application window. An exception thrown by a
    // handler while a message is handled is kept in `failure` for the message loop to rethrow.
    MainWindow(HINSTANCE instance, ApplicationWindow& owner, TForm1& form, std::exception_ptr& failure);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    HWND handle() const { return handle_; }
    void syncAll();
    void sync(ControlId id);
    void focus(ControlId id);
    void show();
    void hide();
    // Destroys the window; no handler of the model runs from then on.
    void destroy();

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK revisionFieldProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void onCommand(int controlId, int notification);

    void createControls();
    HWND control(ControlId id) const { return controls_[static_cast<std::size_t>(id)]; }
    void syncForm();
    void syncDriveList();

    HINSTANCE instance_;
    ApplicationWindow& owner_;
    TForm1* form_;
    std::exception_ptr& failure_;
    HWND handle_ = nullptr;
    std::array<HWND, static_cast<std::size_t>(ControlId::StatusBar1) + 1> controls_{};
    FontCache fonts_;
    WNDPROC revisionFieldDefault_ = nullptr;
    // The list's entries as last copied from the model.
    std::vector<std::string> driveListItems_;
    // The control that had the focus when the window was last deactivated.
    HWND lastFocus_ = nullptr;
};

}  // namespace tindra::win32
