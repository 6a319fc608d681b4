// The window toolkit as the core sees it: the real window mirrors the window model (TForm1),
// shows modal message boxes, pumps messages and runs the message loop.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace tindra {

class TForm1;

enum class ControlId : std::uint8_t {
    Form,
    Label2,
    Panel1,
    cbDrv,
    pCtrl,
    bbFlash,
    btnExit,
    eUpdate,
    ProgressBar1,
    StatusBar1,
};

enum class MessageIcon : std::uint8_t { None, Information };
enum class MessageButtons : std::uint8_t { Ok, YesNo };
enum class MessageAnswer : std::uint8_t { Ok, Yes, No };

struct MessageBoxRequest {
    std::string text;
    // No caption of its own: the system's default caption shows.
    std::optional<std::string> caption;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;

    bool operator==(const MessageBoxRequest&) const = default;
};

// The toolkit's own exception family: start-up shows it with the standard display and goes on.
class ToolkitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Ui {
public:
    virtual ~Ui() = default;

    // The caption of the application's top-level window; a second copy finds the first by it.
    virtual void setApplicationTitle(const std::string& title) = 0;
    // The window model exists; from now on the real window follows it.
    virtual void attachMainWindow(TForm1& form) = 0;
    // One control's state in the model changed; the real window takes the new state over.
    virtual void controlChanged(ControlId id) = 0;
    virtual void setFocus(ControlId id) = 0;
    // A modal message box; returns the button the user chose.
    virtual MessageAnswer showMessage(const MessageBoxRequest& request) = 0;
    // One pass of the message pump: handles every pending window message, then returns.
    virtual void processMessages() = 0;
    // Shows the main window and runs the message loop until terminate() has been asked for.
    virtual void runMessageLoop() = 0;
    // Asks the message loop to end; it ends as soon as it runs (at once if it has not started).
    virtual void terminate() = 0;
    // The toolkit's standard display of an exception.
    virtual void showException(const std::string& text) = 0;
};

}  // namespace tindra
