/*
 * Implements a hidden owner window that stands in for the application. It carries the title and
 * refuses ever to become visible. It forwards restore, activation and close requests to whatever
 * window setMainWindow last named. The class is registered once with DefWindowProcA, and each
 * instance swaps in windowProcedure after creation, with `this` kept in GWLP_USERDATA. destroy
 * clears that pointer before DestroyWindow, so messages arriving during teardown get default
 * handling. Until setMainWindow is called, the forwarding cases do nothing beyond the defaults.
 */
#include "platform/win32/ApplicationWindow.h"

#include "platform/Ui.h"

namespace tindra::win32 {

namespace {

constexpr char ApplicationWindowClass[] = "TindraApplication";

void registerClass(HINSTANCE instance) {
    WNDCLASSA windowClass{};
    // GetClassInfoA succeeding means the class is already registered for this instance, so later
    // windows reuse it.
    if (GetClassInfoA(instance, ApplicationWindowClass, &windowClass)) return;
    windowClass.lpfnWndProc = DefWindowProcA;  // replaced per window at creation
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.lpszClassName = ApplicationWindowClass;
    if (!RegisterClassA(&windowClass)) throw ToolkitError("Cannot register the application window class");
}

}  // namespace

ApplicationWindow::ApplicationWindow(HINSTANCE instance) {
    registerClass(instance);
    // A top-level window (no owner, not a child) with a caption, so FindWindowA finds it by title.
    handle_ = CreateWindowExA(0, ApplicationWindowClass, "", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0,
                              0, 0, 0, nullptr, nullptr, instance, nullptr);
    if (handle_ == nullptr) throw ToolkitError("Cannot create the application window");
    // The user data is stored before the procedure is swapped in, so windowProcedure finds `this`
    // on the first message it sees. Messages sent during CreateWindowExA went to DefWindowProcA.
    SetWindowLongPtrA(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrA(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ApplicationWindow::windowProcedure));
}

ApplicationWindow::~ApplicationWindow() { destroy(); }

void ApplicationWindow::destroy() {
    // With handle_ null, a second call (from the destructor after an explicit destroy) does
    // nothing. Clearing the user data first sends any message DestroyWindow causes to
    // DefWindowProcA.
    if (handle_ == nullptr) return;
    SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
    DestroyWindow(handle_);
    handle_ = nullptr;
}

void ApplicationWindow::setTitle(const std::string& title) {
    if (!SetWindowTextA(handle_, title.c_str())) throw ToolkitError("Cannot set the application title");
}

void ApplicationWindow::setMinimised(bool minimised) {
    const LONG_PTR style = GetWindowLongPtrA(handle_, GWL_STYLE);
    // Only the WS_MINIMIZE bit of the stored style is flipped; the window is neither moved nor
    // shown. An unchanged style skips the write.
    const LONG_PTR wanted = minimised ? (style | WS_MINIMIZE) : (style & ~static_cast<LONG_PTR>(WS_MINIMIZE));
    if (wanted != style) SetWindowLongPtrA(handle_, GWL_STYLE, wanted);
}

LRESULT CALLBACK ApplicationWindow::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<ApplicationWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcA(window, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

LRESULT ApplicationWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_QUERYOPEN:
            // A restore of the minimised application restores the main window.
            if (mainWindow_ != nullptr) ShowWindow(mainWindow_, SW_RESTORE);
            // TRUE lets the system go on with its own restore of this window, which
            // WM_WINDOWPOSCHANGING then keeps invisible.
            return TRUE;
        case WM_WINDOWPOSCHANGING: {
            // Whoever shows this window, it stays hidden.
            auto* position = reinterpret_cast<WINDOWPOS*>(lParam);
            position->flags &= ~static_cast<UINT>(SWP_SHOWWINDOW);
            break;
        }
        case WM_ACTIVATE:
            // Activation handed to the application goes on to the main window.
            if (LOWORD(wParam) != WA_INACTIVE && mainWindow_ != nullptr && IsWindowVisible(mainWindow_)) {
                SetActiveWindow(mainWindow_);
                return 0;
            }
            break;
        case WM_CLOSE:
            // Closing the application closes its main window, which decides.
            if (mainWindow_ != nullptr) PostMessageA(mainWindow_, WM_CLOSE, 0, 0);
            // Returning here skips DefWindowProcA, which would destroy this window. The
            // application window outlives the request, and only the main window's answer counts.
            return 0;
        default:
            break;
    }
    return DefWindowProcA(handle_, message, wParam, lParam);
}

}  // namespace tindra::win32
