// A build without a window toolkit: the terminal serves every start.
#include "platform/posix/DesktopFrontEnd.h"

namespace tindra::posix {

std::unique_ptr<Ui> makeDesktopUi(int&, char**, InstanceChannel&) { return nullptr; }

}  // namespace tindra::posix
