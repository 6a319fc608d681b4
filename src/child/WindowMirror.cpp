/*
 * Keeps the window process's copy of the form in step with the child and turns the user's clicks
 * into requests. takeOne reads one message and apply changes the form through its own setters. A
 * Ready message gives the window its turn, and request spends it, so at most one request goes out
 * per Ready. finish sets ended_, clears the turn and ends the front-end's loop; after that no
 * message is read and no request is sent.
 */
#include "child/WindowMirror.h"

#include "Program.h"
#include "remote/WireText.h"
#include "shell/FormDesign.h"

namespace tindra::child {

WindowMirror::WindowMirror(Program& program, remote::WindowChannel& channel)
    : program_(program), form_(*program.Form1), channel_(channel) {
    form_.forwardEventsTo(*this);
    // The caption is the window's own: the same design text the scan sets in one process.
    form_.setCaption(FormCaption);
}

void WindowMirror::finish() {
    ended_ = true;
    turn_ = false;
    program_.ui.terminate();
}

void WindowMirror::takeOne() {
    auto next = channel_.nextMessage();
    if (auto* message = std::get_if<remote::ChildMessage>(&next)) {
        apply(*message);
        return;
    }
    // Anything but a child message ends the mirror; breached_ tells a protocol breach apart from
    // the output simply ending.
    breached_ = std::holds_alternative<remote::ProtocolBreach>(next);
    finish();
}

void WindowMirror::waitForTurn() {
    while (!ended_ && !turn_) takeOne();
}

void WindowMirror::childReadable() {
    // A box shown for a message runs the front-end's loop: the pipe is read by the outer call.
    if (taking_ || ended_) return;
    taking_ = true;
    // At least one message is taken because the pipe was readable; the loop then continues while
    // lines are already buffered in the channel, since those would not make the pipe readable
    // again.
    do {
        takeOne();
    } while (!ended_ && channel_.messageWaiting());
    taking_ = false;
}

void WindowMirror::waitForEnd() {
    while (!ended_) {
        // Nobody clicks any more: a child that waits is told the window closed.
        if (turn_) request(remote::ExitRequest{});
        // A failed send in request has already ended the mirror, so ended_ is checked again before
        // reading.
        if (!ended_) takeOne();
    }
}

bool WindowMirror::request(const remote::WindowRequest& request) {
    // False when the child is not waiting for a request; true once the turn is spent, even if the
    // send failed and the mirror ended.
    if (!turn_ || ended_) return false;
    turn_ = false;
    if (!channel_.send(request)) finish();
    return true;
}

bool WindowMirror::select(int listPosition) {
    // A negative position means no selection, so nothing is sent.
    if (listPosition < 0) return false;
    return request(remote::SelectRequest{static_cast<unsigned>(listPosition)});
}

bool WindowMirror::revisionClick() { return request(remote::RevisionClickRequest{}); }

bool WindowMirror::update() { return request(remote::UpdateRequest{}); }

bool WindowMirror::exit() { return request(remote::ExitRequest{}); }

void WindowMirror::apply(const remote::ChildMessage& message) {
    using namespace remote;
    if (std::holds_alternative<Ready>(message)) {
        turn_ = true;
    } else if (std::holds_alternative<DriveListCleared>(message)) {
        // Clearing the items, the device indices and the selection together restarts the
        // numbering: each entry that follows gets the list size as its index, so the next three
        // get 0, 1 and 2.
        form_.cbDrv.items.clear();
        form_.cbDrv.deviceIndex.clear();
        form_.cbDrv.itemIndex = -1;
        program_.ui.controlChanged(ControlId::cbDrv);
    } else if (const auto* entry = std::get_if<DriveEntry>(&message)) {
        // Entries past MaxListPositions are dropped, the same limit the child applies when
        // sending.
        if (form_.cbDrv.items.size() < MaxListPositions) {
            form_.addDriveEntry(displayableText(entry->text), static_cast<std::uint8_t>(form_.cbDrv.items.size()));
        }
    } else if (const auto* list = std::get_if<DriveListShown>(&message)) {
        form_.setDriveListVisible(list->shown);
    } else if (const auto* selected = std::get_if<DriveSelected>(&message)) {
        form_.selectListPosition(selected->position ? static_cast<int>(*selected->position) : -1);
    } else if (const auto* field = std::get_if<FieldText>(&message)) {
        const std::string text = displayableText(field->text);
        switch (field->field) {
            case TextField::Status: form_.setStatusText(text); break;
            case TextField::Panel: form_.setPanelCaption(text); break;
            case TextField::Revision: form_.setRevisionText(text); break;
        }
    } else if (const auto* progress = std::get_if<Progress>(&message)) {
        // The range is set before the position, so the position is applied under the new range.
        form_.setProgressRange(static_cast<int>(progress->min), static_cast<int>(progress->max));
        form_.setProgressPosition(static_cast<int>(progress->position));
    } else if (const auto* buttons = std::get_if<Buttons>(&message)) {
        // Visibility is changed only when it differs from the form's current state.
        if (form_.pCtrlVisible != buttons->shown) form_.setButtonsVisible(buttons->shown);
        // A hidden panel's buttons keep their state here until the panel is shown with theirs.
        if (buttons->shown) {
            form_.setFlashEnabled(buttons->update);
            form_.setExitEnabled(buttons->exit);
        }
    } else if (const auto* box = std::get_if<MessageBox>(&message)) {
        MessageBoxRequest shown = box->box;
        shown.text = displayableText(shown.text);
        if (shown.caption) shown.caption = displayableText(*shown.caption);
        const MessageAnswer answer = program_.ui.showMessage(shown);
        // The box is the child's turn for the window: its answer goes back whatever else happened.
        turn_ = true;
        request(AnswerRequest{box->question, answer});
    } else if (const auto* end = std::get_if<End>(&message)) {
        // Only an End message fills sentEnd_; output that ends without one leaves it empty.
        sentEnd_ = end->status;
        finish();
    }
}

}  // namespace tindra::child
