// A front-end whose message loop also watches one more descriptor: the window of the privileged
// child takes the child's messages in its loop, as they come.
#pragma once

#include <functional>

namespace tindra::posix {

class DescriptorWatch {
public:
    virtual ~DescriptorWatch() = default;
    // `readable` runs from the message loop whenever `fd` has something to read or was closed.
    virtual void watchDescriptor(int fd, std::function<void()> readable) = 0;
};

}  // namespace tindra::posix
