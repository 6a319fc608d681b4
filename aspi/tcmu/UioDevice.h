// The uio device through which the kernel hands one TCMU backstore's ring to user space: found by
// the backstore's name, its map mapped, its events read and the kernel told of answers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace tindra::tcmu {

class UioDevice {
public:
    // The device of the user backstore named `backstore` (core/user_N/<backstore> in configfs).
    static std::unique_ptr<UioDevice> open(const std::string& backstore, std::string& error);
    ~UioDevice();
    UioDevice(const UioDevice&) = delete;
    UioDevice& operator=(const UioDevice&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    std::span<std::uint8_t> map() { return {static_cast<std::uint8_t*>(map_), size_}; }
    // Consumes the pending event count (the kernel queued something); false on an error.
    bool acknowledge();
    // Tells the kernel that answers are in the ring.
    bool notify();

private:
    UioDevice(int fd, void* map, std::size_t size, std::string path) : fd_(fd), map_(map), size_(size), path_(std::move(path)) {}
    int fd_;
    void* map_;
    std::size_t size_;
    std::string path_;
};

// The uio name of a TCMU device is "tcm-user/HBA/NAME/CONFIG": true when it names `backstore`.
bool uioNameIsBackstore(const std::string& uioName, const std::string& backstore);

}  // namespace tindra::tcmu
