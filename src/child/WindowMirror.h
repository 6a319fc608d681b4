// The window's side of the privileged child: the window model here mirrors the child's, fed by its
// messages through the model's own operations, so the front-end draws it through controlChanged as
// it draws a model of its own. The user's clicks become requests, sent only while the child waits
// for one; the boxes it asks are shown and answered by their question.
#pragma once

#include <optional>

#include "remote/Channel.h"
#include "shell/TForm1.h"

namespace tindra {
struct Program;
}

namespace tindra::child {

class WindowMirror : public FormRequests {
public:
    // `program.Form1` is the mirrored model; its events come here from now on.
    WindowMirror(Program& program, remote::WindowChannel& channel);

    // Takes the child's messages, waiting for them, until it waits for a request or has ended.
    void waitForTurn();
    // Takes the messages that are there (the child's pipe is readable), and those a line already
    // read holds. Ends the front-end's message loop when the child has ended.
    void childReadable();
    // Takes the child's messages until it has ended (the window's loop is over).
    void waitForEnd();

    bool ended() const { return ended_; }
    // The child waits for a request: the user's commands may go to it.
    bool childWaits() const { return turn_ && !ended_; }
    // The status the child's end message gave; nothing when its output ended without one.
    std::optional<int> sentEnd() const { return sentEnd_; }
    // The child sent what is not the protocol: its output was no longer read.
    bool breached() const { return breached_; }

    bool select(int listPosition) override;
    bool revisionClick() override;
    bool update() override;
    bool exit() override;

private:
    void takeOne();
    void apply(const remote::ChildMessage& message);
    bool request(const remote::WindowRequest& request);
    void finish();

    Program& program_;
    TForm1& form_;
    remote::WindowChannel& channel_;
    bool turn_ = false;
    bool ended_ = false;
    bool breached_ = false;
    bool taking_ = false;
    std::optional<int> sentEnd_;
};

}  // namespace tindra::child
