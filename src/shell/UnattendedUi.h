// The front-end of --check and --yes: no window and nobody to ask. Every message box goes to the
// standard error stream and to the result; each question is answered by the run's rules.
#pragma once

#include <optional>

#include "platform/System.h"
#include "platform/Ui.h"
#include "shell/CommandLine.h"
#include "shell/ProgressLines.h"

namespace tindra {

struct Program;

class UnattendedUi final : public Ui {
public:
    explicit UnattendedUi(System& system) : system_(system) {}

    // The program whose result the messages go to; before it, they go to the error stream only.
    void reportTo(Program& program) { program_ = &program; }

    void setApplicationTitle(const std::string&) override {}
    void attachMainWindow(TForm1& form) override { form_ = &form; }
    // On a terminal the run's status and bar are written as progress lines to the error stream;
    // a pipe or a file gets none of them.
    void controlChanged(ControlId id) override;
    void setFocus(ControlId) override {}
    MessageAnswer showMessage(const MessageBoxRequest& request) override;
    void processMessages() override {}
    // Nothing waits for events: the start calls the run itself.
    void runMessageLoop() override {}
    void terminate() override {}
    void showException(const std::string& text) override;

private:
    void keep(const std::string& text);

    System& system_;
    Program* program_ = nullptr;
    TForm1* form_ = nullptr;
    // Asked once, at the first change of the status or the bar.
    std::optional<bool> progressShown_;
    ProgressLines progress_;
};

}  // namespace tindra
