/*
 * Finds the uio device that the kernel created for a named TCMU backstore by scanning
 * /sys/class/uio. It maps that device's first memory region read-write and shared, and wraps the
 * descriptor and mapping in a UioDevice that releases both when destroyed. open matches each
 * device's sysfs name with uioNameIsBackstore, reads the map size, then opens /dev/<entry>
 * non-blocking. acknowledge and notify then read and write four-byte counts on that descriptor.
 */
#include "UioDevice.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace tindra::tcmu {
namespace {

// An unreadable or empty file gives an empty string, which then matches no backstore or parses as
// a size of zero.
std::string firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

// For example "tcm-user/1/disk0/cfg" with backstore "disk0": the prefix is 9 bytes, nameStart is
// 10 (the slash after "1"), nameEnd is 16, and substr(11, 5) gives "disk0". Without a third slash
// the name runs to the end.
bool uioNameIsBackstore(const std::string& uioName, const std::string& backstore) {
    const std::string prefix = "tcm-user/";
    if (uioName.rfind(prefix, 0) != 0) return false;
    const std::size_t nameStart = uioName.find('/', prefix.size());
    if (nameStart == std::string::npos) return false;
    const std::size_t nameEnd = uioName.find('/', nameStart + 1);
    return uioName.substr(nameStart + 1, nameEnd == std::string::npos ? std::string::npos : nameEnd - nameStart - 1) ==
           backstore;
}

std::unique_ptr<UioDevice> UioDevice::open(const std::string& backstore, std::string& error) {
    std::error_code ignored;
    // The error code makes a missing /sys/class/uio end the loop with no device instead of
    // throwing; the first matching entry decides the result, even when it then fails.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/uio", ignored)) {
        if (!uioNameIsBackstore(firstLine(entry.path() / "name"), backstore)) continue;
        const std::string sizeText = firstLine(entry.path() / "maps/map0/size");
        // Base 0 accepts hexadecimal "0x" text as well as decimal; text that does not parse gives
        // 0 and the error below.
        const std::size_t size = static_cast<std::size_t>(std::strtoull(sizeText.c_str(), nullptr, 0));
        if (size == 0) {
            error = entry.path().string() + " has no map size";
            return nullptr;
        }
        const std::string path = "/dev/" + entry.path().filename().string();
        // Non-blocking, so acknowledge returns at once with EAGAIN when no event is pending.
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            error = "cannot open " + path + ": " + std::strerror(errno);
            return nullptr;
        }
        void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) {
            error = "cannot map " + path + ": " + std::strerror(errno);
            ::close(fd);
            return nullptr;
        }
        return std::unique_ptr<UioDevice>(new UioDevice(fd, map, size, path));
    }
    error = "no uio device for the backstore " + backstore;
    return nullptr;
}

UioDevice::~UioDevice() {
    ::munmap(map_, size_);
    ::close(fd_);
}

// EAGAIN (nothing pending) and EINTR count as success, so false means a real error or a short
// read.
bool UioDevice::acknowledge() {
    std::uint32_t count = 0;
    const ssize_t got = ::read(fd_, &count, sizeof count);
    return got == sizeof count || (got < 0 && (errno == EAGAIN || errno == EINTR));
}

// Succeeds only when all four bytes are written.
bool UioDevice::notify() {
    const std::uint32_t any = 0;
    return ::write(fd_, &any, sizeof any) == sizeof any;
}

}  // namespace tindra::tcmu
