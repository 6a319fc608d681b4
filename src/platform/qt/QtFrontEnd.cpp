// The Linux program's desktop front-end: the Qt window.
#include "platform/posix/DesktopFrontEnd.h"
#include "platform/qt/DisplayProbe.h"
#include "platform/qt/QtUi.h"

namespace tindra::posix {

std::unique_ptr<Ui> makeDesktopUi(int& argc, char** argv, InstanceChannel& instances, std::string& whyNot) {
    if (!qt::displayReachable(whyNot)) return nullptr;
    return std::make_unique<qt::QtUi>(argc, argv, instances);
}

}  // namespace tindra::posix
