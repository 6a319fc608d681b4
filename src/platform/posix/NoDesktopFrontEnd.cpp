// A build without a window toolkit: the terminal serves every start.
#include "platform/posix/DesktopFrontEnd.h"

namespace tindra::posix {

std::unique_ptr<Ui> makeDesktopUi(int&, char**, InstanceChannel&, std::string& whyNot) {
    whyNot = "this build has no window (it was built without Qt 6)";
    return nullptr;
}

}  // namespace tindra::posix
