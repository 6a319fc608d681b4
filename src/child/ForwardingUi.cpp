#include "child/ForwardingUi.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "drive/DriveState.h"
#include "shell/TForm1.h"

namespace tindra::child {

namespace {

std::uint32_t progressValue(int value) {
    return static_cast<std::uint32_t>(std::clamp<long long>(value, 0, remote::MaxProgressValue));
}

// What came of looking at the window's pipe without waiting.
enum class PipeState { Quiet, Closed, Data };

PipeState lookAtPipe(int fd) {
    pollfd watched{fd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&watched, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return PipeState::Closed;
    if (ready == 0) return PipeState::Quiet;
    if (watched.revents & POLLIN) {
        // One byte tells data from the end of the stream; nothing the window sends now is taken.
        char byte;
        ssize_t count;
        do {
            count = ::read(fd, &byte, 1);
        } while (count < 0 && errno == EINTR);
        return count > 0 ? PipeState::Data : PipeState::Closed;
    }
    return PipeState::Closed;  // POLLHUP, POLLERR, POLLNVAL
}

}  // namespace

void ForwardingUi::tell(const remote::ChildMessage& message) {
    if (!channel_.tell(message)) throw WindowLost("");
}

void ForwardingUi::sendDriveList() {
    const auto& list = form_->cbDrv;
    if (sentListShown_ != list.visible) {
        tell(remote::DriveListShown{list.visible});
        sentListShown_ = list.visible;
    }
    if (sentItems_ != list.items) {
        tell(remote::DriveListCleared{});
        const std::size_t count = std::min<std::size_t>(list.items.size(), remote::MaxListPositions);
        for (std::size_t position = 0; position < count; ++position) tell(remote::DriveEntry{list.items[position]});
        sentItems_ = list.items;
        sentSelection_.reset();
    }
    std::optional<unsigned> selection;
    if (list.itemIndex >= 0 && list.itemIndex < static_cast<int>(std::min<std::size_t>(list.items.size(), remote::MaxListPositions))) {
        selection = static_cast<unsigned>(list.itemIndex);
    }
    if (sentSelection_ != selection) {
        tell(remote::DriveSelected{selection});
        sentSelection_ = selection;
    }
}

void ForwardingUi::sendButtons() {
    // A hidden panel's buttons cannot be clicked: it goes without their state.
    const remote::Buttons buttons = form_->pCtrlVisible
                                        ? remote::Buttons{form_->bbFlashEnabled, form_->btnExitEnabled, true}
                                        : remote::Buttons{false, false, false};
    if (sentButtons_ == buttons) return;
    tell(buttons);
    sentButtons_ = buttons;
}

void ForwardingUi::controlChanged(ControlId id) {
    if (!form_) return;
    switch (id) {
        case ControlId::cbDrv: sendDriveList(); break;
        case ControlId::Panel1: tell(remote::FieldText{remote::TextField::Panel, form_->Panel1.caption}); break;
        case ControlId::eUpdate: tell(remote::FieldText{remote::TextField::Revision, form_->eUpdateText}); break;
        case ControlId::StatusBar1: tell(remote::FieldText{remote::TextField::Status, form_->StatusBar1Text}); break;
        case ControlId::pCtrl:
        case ControlId::bbFlash:
        case ControlId::btnExit: sendButtons(); break;
        case ControlId::ProgressBar1: {
            const auto& bar = form_->ProgressBar1;
            const std::uint32_t min = progressValue(bar.min);
            const std::uint32_t max = std::max(min, progressValue(bar.max));
            const remote::Progress progress{std::clamp(progressValue(bar.position), min, max), min, max};
            if (sentProgress_ != progress) {
                tell(progress);
                sentProgress_ = progress;
            }
            break;
        }
        // The caption, the border icons and the label are the window's own.
        case ControlId::Form:
        case ControlId::Label2: break;
    }
}

remote::WindowRequest ForwardingUi::nextRequest() {
    auto request = channel_.nextRequest();
    if (auto* refusal = std::get_if<remote::Refusal>(&request)) throw WindowLost(remote::refusalMessage(*refusal));
    if (std::holds_alternative<remote::StreamClosed>(request)) throw WindowLost("");
    return std::get<remote::WindowRequest>(request);
}

MessageAnswer ForwardingUi::showMessage(const MessageBoxRequest& request) {
    // The run asks its questions by identifier (ask); a Yes/No box that came another way has no
    // name in the protocol and gets the cautious answer, as an unattended run gives.
    if (request.buttons != MessageButtons::Ok) return MessageAnswer::No;
    return ask(remote::QuestionId::Notice, request);
}

MessageAnswer ForwardingUi::ask(remote::QuestionId question, const MessageBoxRequest& box) {
    tell(remote::MessageBox{question, box});
    return std::get<remote::AnswerRequest>(nextRequest()).answer;
}

void ForwardingUi::processMessages() {
    if (!lostDuringRequest_) {
        switch (lookAtPipe(inputFd_)) {
            case PipeState::Quiet: return;
            case PipeState::Closed: lostDuringRequest_ = ""; break;
            case PipeState::Data:
                lostDuringRequest_ = remote::refusalMessage({"a request while the child was not waiting for one"});
                break;
        }
    }
    // The layer stays loaded under a request in flight: the stop comes at the next pump after it.
    if (drive_ && drive_->RequestInFlight) return;
    throw WindowLost(*lostDuringRequest_);
}

void ForwardingUi::runMessageLoop() {
    while (!terminated_) {
        tell(remote::Ready{});
        const auto request = nextRequest();
        if (const auto* select = std::get_if<remote::SelectRequest>(&request)) {
            form_->cbDrvChange(static_cast<int>(select->position));
        } else if (std::holds_alternative<remote::RevisionClickRequest>(request)) {
            form_->eUpdateClick();
        } else if (std::holds_alternative<remote::UpdateRequest>(request)) {
            form_->bbFlashClick();
        } else if (std::holds_alternative<remote::ExitRequest>(request)) {
            // The window closing is the same request: Exit when it can be clicked, else the close box.
            if (form_->pCtrlVisible && form_->btnExitEnabled) {
                form_->btnExitClick();
            } else {
                form_->FormClose();
            }
        } else if (std::holds_alternative<remote::ScanRequest>(request)) {
            // The drives were scanned at the start; the window gets that state again whole.
            sentListShown_.reset();
            sentItems_.reset();
            sentButtons_.reset();
            sentProgress_.reset();
            for (ControlId id : {ControlId::cbDrv, ControlId::Panel1, ControlId::eUpdate, ControlId::StatusBar1,
                                 ControlId::pCtrl, ControlId::ProgressBar1}) {
                controlChanged(id);
            }
        }
    }
}

void ForwardingUi::showException(const std::string& text) {
    try {
        showMessage({text, std::nullopt, MessageIcon::None, MessageButtons::Ok});
    } catch (const WindowLost&) {
        // Nobody to show it to: the end follows.
    }
}

bool ForwardingUi::sendEnd(int status) {
    return channel_.tell(remote::End{static_cast<std::uint8_t>(std::clamp(status, 0, 255))});
}

}  // namespace tindra::child
