// The window toolkit as the program uses it: every call goes to the real one, and each message box
// is written to the command record with the user's answer, whoever showed it.
#pragma once

#include "drive/CommandRecord.h"
#include "platform/Ui.h"

namespace tindra {

class MessageRecordingUi final : public Ui {
public:
    MessageRecordingUi(Ui& inner, CommandRecord& record) : inner_(inner), record_(record) {}

    void setApplicationTitle(const std::string& title) override { inner_.setApplicationTitle(title); }
    void attachMainWindow(TForm1& form) override { inner_.attachMainWindow(form); }
    void controlChanged(ControlId id) override { inner_.controlChanged(id); }
    void setFocus(ControlId id) override { inner_.setFocus(id); }
    MessageAnswer showMessage(const MessageBoxRequest& request) override {
        const MessageAnswer answer = inner_.showMessage(request);
        record_.message(request, answer);
        return answer;
    }
    void processMessages() override { inner_.processMessages(); }
    void runMessageLoop() override { inner_.runMessageLoop(); }
    void terminate() override { inner_.terminate(); }
    void showException(const std::string& text) override { inner_.showException(text); }

private:
    Ui& inner_;
    CommandRecord& record_;
};

}  // namespace tindra
