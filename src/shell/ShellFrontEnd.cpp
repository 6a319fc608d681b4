/*
 * Carries the update run's questions, messages and stops to the Ui and the shell's routines. A
 * stop raises the exit status first and ends the message loop last, through quitApplication.
 */
#include "shell/ShellFrontEnd.h"

#include "Program.h"
#include "shell/Routines.h"

namespace tindra {

bool ruleAnswer(Question question, const RunRules& rules) {
    switch (question) {
        case Question::Administrator: return true;
        case Question::OlderImage: return rules.allowOlder;
        case Question::SameImage: return rules.allowReinstall;
        case Question::Restart: return rules.restart;
    }
    // Reached only for a value outside the four named questions, which is declined.
    return false;
}

bool ShellFrontEnd::ask(Question question) {
    const MessageAnswer answer = program_.ui.showMessage(questionBox(question));
    const RunRules& rules = program_.update.rules;
    // The box is shown whatever the run kind; only the window run uses the answer given, while the
    // other kinds ignore it.
    if (rules.kind == RunKind::Window) return answer == MessageAnswer::Yes;
    return ruleAnswer(question, rules);
}

void ShellFrontEnd::tell(const MessageBoxRequest& message) { program_.ui.showMessage(message); }

void ShellFrontEnd::present(const RunStop& stop) {
    raiseErrorLevel(program_, exitLevelOf(stop.kind));
    if (stop.message) program_.ui.showMessage(*stop.message);
    if (stop.closeBox == CloseBox::PutBack && program_.Form1) unlockCloseButton(program_);
    quitApplication(program_);
}

void ShellFrontEnd::end() { quitApplication(program_); }

void ShellFrontEnd::pump() { program_.ui.processMessages(); }

}  // namespace tindra
