/*
 * Starts the privileged child and mirrors it in this process's window. If the start is refused,
 * its message is shown and its status returned. Otherwise the child's pipe ends become a window
 * channel, and a WindowMirror over the program and form carries the child's state to the window.
 * When the child has spoken, the message loop runs. Afterwards the pipes close, and the end the
 * child sent is combined with its exit status.
 */
#include "platform/posix/ChildWindow.h"

#include <unistd.h>

#include "Program.h"
#include "child/WindowMirror.h"
#include "platform/posix/DescriptorWatch.h"
#include "platform/posix/FileDescriptorStream.h"
#include "shell/FormDesign.h"

namespace tindra::posix {

int runChildWindow(Ui& ui, System& system, ProcessStarter& starter, const std::function<void(Ui&, const std::string&)>& showMessage) {
    auto started = startPrivilegedChild(starter);
    if (auto* refusal = std::get_if<LaunchRefusal>(&started)) {
        showMessage(ui, refusal->message);
        return refusal->status;
    }
    const StartedChild child = std::get<StartedChild>(started);
    FileDescriptorStream fromChild(child.fromChild);
    FileDescriptorStream toChild(child.toChild);
    remote::WindowChannel channel(fromChild, toChild);

    Program program(ui, system);
    program.ui.setApplicationTitle(ApplicationTitle);
    program.Form1 = std::make_unique<TForm1>(program);
    child::WindowMirror mirror(program, channel);
    // Until the child speaks, pkexec may be asking for a password on the terminal: nothing here
    // reads it or draws over it.
    mirror.waitForTurn();
    if (!mirror.ended()) {
        // The message loop runs only when the front-end can also watch the child's descriptor;
        // otherwise control goes straight to waiting for the end.
        if (auto* watch = dynamic_cast<DescriptorWatch*>(&ui)) {
            watch->watchDescriptor(child.fromChild, [&mirror] { mirror.childReadable(); });
            watch->takeCommandsWhile([&mirror] { return mirror.childWaits(); });
            ui.runMessageLoop();
        }
    }
    mirror.waitForEnd();
    ::close(child.toChild);
    ::close(child.fromChild);
    // The child's own end report and its reaped exit status together decide the status returned
    // and any message shown.
    const ChildEnd end = childEnded(mirror.sentEnd(), starter.waitForExit(child.pid));
    if (end.message) showMessage(ui, *end.message);
    return end.status;
}

}  // namespace tindra::posix
