// A Ui for tests: records every control change and message box, answers message boxes from a
// script, and fires window events inside the message pump or the message loop, the way a user
// clicking during a wait would.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/Ui.h"

namespace tindra::fakes {

class ScriptedUi : public Ui {
public:
    using Action = std::function<void(TForm1&)>;

    // --- Script ---
    // Answers for the next message boxes, in order. Without one, an OK box gets Ok and a Yes/No
    // box gets `defaultAnswer`.
    void answer(MessageAnswer answer) { answers_.push_back(answer); }
    MessageAnswer defaultAnswer = MessageAnswer::No;
    // Runs `action` inside pass number `pass` (1-based) of the message pump.
    void atPump(int pass, Action action) { pumpActions_[pass].push_back(std::move(action)); }
    // Runs `action` as a user event when the message loop runs; events run in order.
    void inLoop(Action action) { loopActions_.push_back(std::move(action)); }

    // --- What happened ---
    std::vector<MessageBoxRequest> messages;
    // One readable line per control change, focus change and message box, in order.
    std::vector<std::string> log;
    std::vector<std::string> exceptions;
    std::string applicationTitle;
    int pumpPasses = 0;
    bool loopRan = false;
    // The loop ran out of scripted events before anything ended it.
    bool loopEndedIdle = false;
    bool terminated = false;
    TForm1* form = nullptr;

    // Lines of `log` that start with `prefix`.
    std::vector<std::string> logLines(const std::string& prefix) const;

    // --- Ui ---
    void setApplicationTitle(const std::string& title) override { applicationTitle = title; }
    void attachMainWindow(TForm1& mainWindow) override { form = &mainWindow; }
    void controlChanged(ControlId id) override;
    void setFocus(ControlId id) override;
    MessageAnswer showMessage(const MessageBoxRequest& request) override;
    void processMessages() override;
    void runMessageLoop() override;
    void terminate() override { terminated = true; }
    void showException(const std::string& text) override { exceptions.push_back(text); }

private:
    std::deque<MessageAnswer> answers_;
    std::map<int, std::vector<Action>> pumpActions_;
    std::deque<Action> loopActions_;
};

std::string controlName(ControlId id);

}  // namespace tindra::fakes
