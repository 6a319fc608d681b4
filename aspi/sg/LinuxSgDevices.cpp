#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "SgDevices.h"

namespace tindra::sg {

int LinuxSgDevices::openDevice(const std::string& path, int& error) {
    // Read and write access: the kernel lets only writers send commands that change the drive.
    // O_NONBLOCK keeps the open from waiting on another program's exclusive open.
    const int descriptor = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    error = descriptor < 0 ? errno : 0;
    return descriptor;
}

int LinuxSgDevices::sendSgIo(int descriptor, sg_io_hdr_t& request) {
    // No retry on EINTR: the drive may already have taken the command. The layer's worker thread
    // blocks every signal, so this does not happen there.
    return ::ioctl(descriptor, SG_IO, &request) < 0 ? errno : 0;
}

void LinuxSgDevices::closeDevice(int descriptor) { ::close(descriptor); }

int LinuxSgDevices::openExclusive(const std::string& path, int& error) {
    // Without O_NONBLOCK an empty drive refuses the open; O_NOFOLLOW keeps a planted link out.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_EXCL | O_NOFOLLOW | O_CLOEXEC);
    error = descriptor < 0 ? errno : 0;
    return descriptor;
}

}  // namespace tindra::sg
