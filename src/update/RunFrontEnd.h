// Whoever presents the run: the window, the terminal, the unattended run or the window of another
// process. The run asks its questions by identifier, tells what does not end it, and hands over
// the stop that ends it; each front-end answers and shows these its own way.
#pragma once

#include "platform/Ui.h"
#include "update/RunStop.h"

namespace tindra {

enum class Question : std::uint8_t {
    Administrator,  // before the scan queues drives: "User is required to have Administrator rights ..."
    OlderImage,     // the image is older than the drive's firmware
    SameImage,      // the image is the drive's own version
    Restart,        // after a good update: restart the computer now?
};

// The box that asks `question` in the window and the terminal, exactly as the user sees it.
inline MessageBoxRequest questionBox(Question question) {
    switch (question) {
        case Question::Administrator: return tindra::question(MessageAdministrator);
        case Question::OlderImage: return tindra::question(MessageOlderImage);
        case Question::SameImage: return tindra::question(MessageSameImage);
        case Question::Restart:
            return {MessageUpdateSuccessful, RestartCaption, MessageIcon::Information, MessageButtons::YesNo};
    }
    return tindra::question(MessageAdministrator);
}

class RunFrontEnd {
public:
    virtual ~RunFrontEnd() = default;
    // True for Yes.
    virtual bool ask(Question question) = 0;
    // A message that does not end the run: a notice, or a drive the unattended run passes over.
    virtual void tell(const MessageBoxRequest& message) = 0;
    // The run has ended with `stop`, its drive given back and its record written: show it and end.
    virtual void present(const RunStop& stop) = 0;
    // The run has ended with nothing to show.
    virtual void end() = 0;
    // Let the window repaint and take its events during a wait.
    virtual void pump() = 0;
};

}  // namespace tindra
