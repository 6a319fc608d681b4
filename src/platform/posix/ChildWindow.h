// The window of a user's start: the drive work runs in the privileged child that pkexec starts,
// and this process shows the child's state and passes the user's requests on.
#pragma once

#include <functional>
#include <string>

#include "platform/Ui.h"
#include "platform/posix/PrivilegedChild.h"

namespace tindra {
class System;
}

namespace tindra::posix {

// Runs the window as the mirror of the child and returns the child's exit status as the window's
// own. `showMessage` shows a text of the window's own (the child never started, or broke off).
// The single-copy check has been made.
int runChildWindow(Ui& ui, System& system, ProcessStarter& starter, const std::function<void(Ui&, const std::string&)>& showMessage);

}  // namespace tindra::posix
