// The desktop front-end of the Linux program, when the build has one.
#pragma once

#include <memory>
#include <string>

#include "platform/Ui.h"
#include "platform/posix/InstanceChannel.h"

namespace tindra::posix {

// The window front-end; nullptr when this build has none or its display cannot be reached, with
// `whyNot` saying which. `argc` and `argv` must outlive the Ui.
std::unique_ptr<Ui> makeDesktopUi(int& argc, char** argv, InstanceChannel& instances, std::string& whyNot);

}  // namespace tindra::posix
