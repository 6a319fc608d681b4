#include "platform/win32/Win32Ui.h"

#include <commctrl.h>

#include "text/PrintableText.h"

namespace tindra::win32 {

Win32Ui::Win32Ui(HINSTANCE instance) : instance_(instance) {
    INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&classes);
}

Win32Ui::~Win32Ui() { destroyWindows(); }

void Win32Ui::destroyWindows() {
    mainWindow_.reset();
    applicationWindow_.reset();
}

ApplicationWindow& Win32Ui::applicationWindow() {
    if (!applicationWindow_) applicationWindow_ = std::make_unique<ApplicationWindow>(instance_);
    return *applicationWindow_;
}

void Win32Ui::setApplicationTitle(const std::string& title) {
    applicationTitle_ = title;
    applicationWindow().setTitle(title);
}

void Win32Ui::attachMainWindow(TForm1& form) {
    mainWindow_ = std::make_unique<MainWindow>(instance_, applicationWindow(), form, failure_);
}

void Win32Ui::controlChanged(ControlId id) {
    if (mainWindow_) mainWindow_->sync(id);
}

void Win32Ui::setFocus(ControlId id) {
    if (mainWindow_) mainWindow_->focus(id);
}

HWND Win32Ui::messageOwner() const {
    if (mainWindow_) return mainWindow_->handle();
    if (applicationWindow_) return applicationWindow_->handle();
    return nullptr;
}

MessageAnswer Win32Ui::showMessage(const MessageBoxRequest& request) {
    UINT style = request.buttons == MessageButtons::YesNo ? MB_YESNO : MB_OK;
    if (request.icon == MessageIcon::Information) style |= MB_ICONINFORMATION;
    // No caption of its own: a null caption lets the system show its default one.
    const std::optional<std::string> caption =
        request.caption ? std::optional<std::string>(printableAscii(*request.caption)) : std::nullopt;
    const int answer = MessageBoxA(messageOwner(), printableLines(request.text).c_str(),
                                   caption ? caption->c_str() : nullptr, style);
    switch (answer) {
        case IDYES:
            return MessageAnswer::Yes;
        case IDNO:
            return MessageAnswer::No;
        case IDOK:
            return MessageAnswer::Ok;
        default:
            // The box could not be shown: a question counts as declined.
            return request.buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
    }
}

bool Win32Ui::dispatch(MSG& message) {
    if (message.message == WM_QUIT) {
        // The session is ending: the loop ends as if the application had been told to terminate.
        terminated_ = true;
        return false;
    }
    HWND dialog = mainWindow_ ? mainWindow_->handle() : nullptr;
    // Tab, arrow keys and Enter move between and press the controls.
    if (dialog != nullptr && IsDialogMessageA(dialog, &message)) return true;
    TranslateMessage(&message);
    DispatchMessageA(&message);
    return true;
}

void Win32Ui::processMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (!dispatch(message)) break;
    }
}

void Win32Ui::rethrowFailure() {
    if (!failure_) return;
    std::exception_ptr failure = failure_;
    failure_ = nullptr;
    std::rethrow_exception(failure);
}

void Win32Ui::runMessageLoop() {
    if (mainWindow_) mainWindow_->show();
    MSG message;
    while (!terminated_) {
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == -1) throw ToolkitError("The message loop failed");
        if (got == 0) {
            terminated_ = true;
            break;
        }
        dispatch(message);
        // A handler's exception ends the loop here, where start-up shows it.
        rethrowFailure();
    }
    if (mainWindow_) mainWindow_->hide();
}

void Win32Ui::terminate() {
    terminated_ = true;
    // Wakes the loop if it waits for a message; unlike WM_QUIT this cannot end a message box.
    if (applicationWindow_) PostMessageA(applicationWindow_->handle(), WM_NULL, 0, 0);
}

void Win32Ui::showException(const std::string& text) {
    std::string shown = printableLines(text);
    // The standard display ends the text with a full stop.
    if (!shown.empty() && shown.back() != '.') shown += '.';
    const std::string title = printableAscii(applicationTitle_);
    MessageBoxA(messageOwner(), shown.c_str(), title.empty() ? nullptr : title.c_str(),
                MB_OK | MB_ICONSTOP);
}

}  // namespace tindra::win32
