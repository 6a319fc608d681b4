// The privileged child's run: the engine under the forwarding Ui, from the drive scan to the end
// message. The window process made the single-copy check, and the child takes no option.
#pragma once

namespace tindra {
struct Program;
}

namespace tindra::child {

class ForwardingUi;

// Returns the exit status, which the window was told in the end message when it was still there.
int runHelper(Program& program, ForwardingUi& ui);

}  // namespace tindra::child
