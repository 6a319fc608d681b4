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
    // A front-end that reads typed commands takes them only while `welcome` says so; lines typed
    // ahead wait for their turn (an answer for the box the other process will ask, say), as they
    // wait in one process while the update runs. A window of clicks needs nothing of it.
    virtual void takeCommandsWhile(std::function<bool()> welcome) { (void)welcome; }
};

}  // namespace tindra::posix
