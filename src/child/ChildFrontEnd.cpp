/*
 * Sends each of the run's questions to the window under its protocol identifier, through the
 * forwarding Ui, which waits for the window's answer.
 */
#include "child/ChildFrontEnd.h"

#include "child/ForwardingUi.h"

namespace tindra::child {

namespace {

remote::QuestionId wireQuestion(Question question) {
    switch (question) {
        case Question::Administrator: return remote::QuestionId::Administrator;
        case Question::OlderImage: return remote::QuestionId::OlderImage;
        case Question::SameImage: return remote::QuestionId::SameImage;
        case Question::Restart: return remote::QuestionId::Restart;
    }
    // An out-of-range question value falls through the switch and goes as Administrator.
    return remote::QuestionId::Administrator;
}

}  // namespace

bool ChildFrontEnd::ask(Question question) {
    // Any answer other than Yes counts as a refusal.
    return ui_.ask(wireQuestion(question), questionBox(question)) == MessageAnswer::Yes;
}

}  // namespace tindra::child
