// The desktop front-end of the Linux program, when the build has one.
#pragma once

#include <memory>

#include "platform/Ui.h"
#include "platform/posix/InstanceChannel.h"

namespace tindra::posix {

// The window front-end; nullptr when this build has none. `argc` and `argv` must outlive the Ui.
std::unique_ptr<Ui> makeDesktopUi(int& argc, char** argv, InstanceChannel& instances);

}  // namespace tindra::posix
