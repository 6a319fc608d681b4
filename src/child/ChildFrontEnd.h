// The privileged child's front-end: as in one process, except that the run's questions go to the
// window by their identifier.
#pragma once

#include "shell/ShellFrontEnd.h"

namespace tindra::child {

class ForwardingUi;

class ChildFrontEnd final : public ShellFrontEnd {
public:
    ChildFrontEnd(Program& program, ForwardingUi& ui) : ShellFrontEnd(program), ui_(ui) {}

    bool ask(Question question) override;

private:
    ForwardingUi& ui_;
};

}  // namespace tindra::child
