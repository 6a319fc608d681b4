// Whether the window can start here, found out before the application object exists: Qt ends the
// process when its platform cannot connect, so the program asks first and can still choose the
// terminal.
#pragma once

#include <string>

namespace tindra::qt {

// True when the platform Qt will pick can reach its display; otherwise false and `whyNot` says
// what is missing, in words for the user.
bool displayReachable(std::string& whyNot);

}  // namespace tindra::qt
