/*
 * Turns each Ui call into a log line or a recorded request and answers message boxes from a queue
 * of scripted answers. Scripted actions run on the attached form: pump actions when
 * processMessages reaches their pass number, loop actions in order when runMessageLoop runs. Both
 * need attachMainWindow first, since they act on `form`.
 */
#include "fakes/ScriptedUi.h"

#include "shell/TForm1.h"

namespace tindra::fakes {

std::string controlName(ControlId id) {
    switch (id) {
        case ControlId::Form: return "Form";
        case ControlId::Label2: return "Label2";
        case ControlId::Panel1: return "Panel1";
        case ControlId::cbDrv: return "cbDrv";
        case ControlId::pCtrl: return "pCtrl";
        case ControlId::bbFlash: return "bbFlash";
        case ControlId::btnExit: return "btnExit";
        case ControlId::eUpdate: return "eUpdate";
        case ControlId::ProgressBar1: return "ProgressBar1";
        case ControlId::StatusBar1: return "StatusBar1";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

namespace {

std::string describe(const TForm1& f, ControlId id) {
    auto flag = [](bool b) { return b ? std::string("1") : std::string("0"); };
    switch (id) {
        case ControlId::Form:
            return "caption=" + f.Caption + " systemMenu=" + flag(f.borderIcons.systemMenu);
        case ControlId::cbDrv: {
            std::string text = "visible=" + flag(f.cbDrv.visible) + " index=" + std::to_string(f.cbDrv.itemIndex) +
                               " items=" + std::to_string(f.cbDrv.items.size());
            return text;
        }
        case ControlId::pCtrl: return "visible=" + flag(f.pCtrlVisible);
        case ControlId::Panel1: return "caption=" + f.Panel1.caption;
        case ControlId::bbFlash: return "enabled=" + flag(f.bbFlashEnabled);
        case ControlId::btnExit: return "enabled=" + flag(f.btnExitEnabled);
        case ControlId::eUpdate: return "text=" + f.eUpdateText;
        case ControlId::ProgressBar1:
            return "enabled=" + flag(f.ProgressBar1.enabled) + " range=" + std::to_string(f.ProgressBar1.min) + ".." +
                   std::to_string(f.ProgressBar1.max) + " position=" + std::to_string(f.ProgressBar1.position);
        case ControlId::StatusBar1: return "text=" + f.StatusBar1Text;
        // Label2 has no state to show, so its log line is its name and a trailing space.
        case ControlId::Label2: return "";
    }
    return "";
}

}  // namespace

std::vector<std::string> ScriptedUi::logLines(const std::string& prefix) const {
    std::vector<std::string> lines;
    for (const auto& line : log) {
        // An empty prefix matches every line; a line shorter than the prefix never matches.
        if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
    }
    return lines;
}

void ScriptedUi::controlChanged(ControlId id) {
    log.push_back(controlName(id) + " " + (form ? describe(*form, id) : std::string()));
}

void ScriptedUi::setFocus(ControlId id) { log.push_back("focus " + controlName(id)); }

MessageAnswer ScriptedUi::showMessage(const MessageBoxRequest& request) {
    messages.push_back(request);
    log.push_back("message " + request.text);
    // A scripted answer wins even over an OK box; without one, OK boxes get Ok and any other box
    // gets defaultAnswer.
    MessageAnswer reply = request.buttons == MessageButtons::Ok ? MessageAnswer::Ok : defaultAnswer;
    if (!answers_.empty()) {
        reply = answers_.front();
        answers_.pop_front();
    }
    return reply;
}

void ScriptedUi::processMessages() {
    ++pumpPasses;
    // Counted before the lookup, so the first call is pass 1. Without a form the pass still counts
    // and its actions stay in the map, never to run, since later passes have higher numbers.
    auto due = pumpActions_.find(pumpPasses);
    if (due == pumpActions_.end() || form == nullptr) return;
    // Moved out and erased before any action runs, so an action that pumps again cannot disturb
    // this pass.
    auto actions = std::move(due->second);
    pumpActions_.erase(due);
    for (auto& action : actions) action(*form);
}

void ScriptedUi::runMessageLoop() {
    loopRan = true;
    // Checked before each event, so an action that calls terminate stops the rest; events added
    // with inLoop run in this same loop.
    while (!terminated && !loopActions_.empty() && form != nullptr) {
        Action action = std::move(loopActions_.front());
        loopActions_.pop_front();
        action(*form);
    }
    // Also set when the loop stops for want of a form.
    if (!terminated) loopEndedIdle = true;
}

}  // namespace tindra::fakes
