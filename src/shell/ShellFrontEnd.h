// The front-end of the update run in this process: the window, the terminal, or --yes and --check.
// Messages and questions go to the Ui as boxes; in the unattended run the rules answer the
// questions by their identifier, and the box only reports them.
#pragma once

#include "update/RunFrontEnd.h"
#include "update/RunRules.h"

namespace tindra {

struct Program;

// The unattended run's answer: the administrator question is taken as Yes, an older or the same
// image and the restart need their option. A question no rule knows is declined.
bool ruleAnswer(Question question, const RunRules& rules);

class ShellFrontEnd : public RunFrontEnd {
public:
    explicit ShellFrontEnd(Program& program) : program_(program) {}

    bool ask(Question question) override;
    void tell(const MessageBoxRequest& message) override;
    // Raises the exit status as the stop says, shows its message, puts the close box back when
    // asked, and ends the message loop.
    void present(const RunStop& stop) override;
    void end() override;
    void pump() override;

private:
    Program& program_;
};

}  // namespace tindra
