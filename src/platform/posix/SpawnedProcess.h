// The real ProcessStarter: posix_spawn with two pipes, nothing else of the window inherited.
#pragma once

#include "platform/posix/PrivilegedChild.h"

namespace tindra::posix {

class SpawnedProcess : public ProcessStarter {
public:
    bool isSystemProgram(const std::string& path) override;
    std::variant<StartedChild, std::string> start(const ChildCommand& command) override;
    int waitForExit(int pid) override;
};

}  // namespace tindra::posix
