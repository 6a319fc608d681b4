// The privileged child's Ui: the window model stays here, and every change of it travels to the
// window as the protocol's messages; message boxes wait for the window's answer, the message loop
// for its requests. The pump looks at the window's pipe without waiting: anything there during a
// run (the window closed its end, or sent a line out of turn) stops the run as a kill would.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Ui.h"
#include "remote/Channel.h"

namespace tindra {
struct DriveState;
}

namespace tindra::child {

// The window is gone or broke the protocol: the run stops where it is. `reason` is the line for
// the standard error, empty when the window only closed its end.
class WindowLost : public std::runtime_error {
public:
    explicit WindowLost(const std::string& reason) : std::runtime_error(reason) {}
};

class ForwardingUi : public Ui {
public:
    // `inputFd` is the descriptor under the channel's input, looked at by the pump.
    ForwardingUi(remote::ChildChannel& channel, int inputFd) : channel_(channel), inputFd_(inputFd) {}

    // The drive state whose request in flight keeps the pump from stopping the run: the layer is
    // not unloaded under a request. Without it, the pump stops at once.
    void watchRequests(const DriveState& drive) { drive_ = &drive; }

    void setApplicationTitle(const std::string&) override {}
    void attachMainWindow(TForm1& form) override { form_ = &form; }
    void controlChanged(ControlId id) override;
    void setFocus(ControlId) override {}
    MessageAnswer showMessage(const MessageBoxRequest& request) override;
    // Shows `box` in the window as the question `question` and waits for its answer.
    MessageAnswer ask(remote::QuestionId question, const MessageBoxRequest& box);
    void processMessages() override;
    void runMessageLoop() override;
    void terminate() override { terminated_ = true; }
    // The standard display of an exception: a notice the window shows.
    void showException(const std::string& text) override;

    // Sends the end; false when the window is gone.
    bool sendEnd(int status);

private:
    void tell(const remote::ChildMessage& message);
    void sendDriveList();
    void sendButtons();
    // The window's next request, or WindowLost.
    remote::WindowRequest nextRequest();

    remote::ChildChannel& channel_;
    int inputFd_;
    const DriveState* drive_ = nullptr;
    TForm1* form_ = nullptr;
    bool terminated_ = false;
    // Seen by the pump during a request in flight; the run stops at the next pump after it.
    std::optional<std::string> lostDuringRequest_;
    // What the window was last told, so an unchanged control sends nothing.
    std::optional<bool> sentListShown_;
    std::optional<std::vector<std::string>> sentItems_;
    std::optional<std::optional<unsigned>> sentSelection_;
    std::optional<remote::Buttons> sentButtons_;
    std::optional<remote::Progress> sentProgress_;
};

}  // namespace tindra::child
