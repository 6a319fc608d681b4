/*
 * Loads an ASPI layer from an already opened file and wraps it as an Aspi. loadSharedLibraryAspi
 * dlopens the file through its /proc/self/fd path, openedLibraryAspi resolves the two required
 * entry points and the optional hold export, and SharedLibraryAspi forwards each call to those
 * pointers. The wrapper owns the dlopen handle: copying is deleted so dlclose runs once, and the
 * pointers stay valid only while it lives.
 */
#include "platform/posix/SharedLibraryAspi.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "layer/DriveHold.h"

namespace tindra::posix {

namespace {

using GetSupportInfoFunction = std::uint32_t (*)();
using SendCommandFunction = std::uint32_t (*)(void*);

class SharedLibraryAspi : public Aspi {
public:
    SharedLibraryAspi(void* handle, GetSupportInfoFunction supportInfoEntry, SendCommandFunction sendCommandEntry,
                      aspi::HoldDriveFunction holdDriveEntry)
        : handle_(handle),
          getSupportInfo_(supportInfoEntry),
          sendCommand_(sendCommandEntry),
          holdDrive_(holdDriveEntry) {}
    SharedLibraryAspi(const SharedLibraryAspi&) = delete;
    SharedLibraryAspi& operator=(const SharedLibraryAspi&) = delete;
    ~SharedLibraryAspi() override { ::dlclose(handle_); }

    std::uint32_t getSupportInfo() override { return getSupportInfo_(); }
    std::uint32_t sendCommand(void* request) override { return sendCommand_(request); }
    std::optional<DriveHoldAnswer> holdDrive(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun,
                                             bool hold) override {
        // A layer without the hold export answers nullopt rather than calling through a null
        // pointer.
        if (!holdDrive_) return std::nullopt;
        return aspi::callHoldDrive(holdDrive_, adapter, target, lun, hold);
    }

private:
    void* handle_;
    GetSupportInfoFunction getSupportInfo_;
    SendCommandFunction sendCommand_;
    aspi::HoldDriveFunction holdDrive_;  // optional: only this program's own layers have it
};

template <typename Function>
Function resolve(void* handle, const char* name) {
    return reinterpret_cast<Function>(::dlsym(handle, name));
}

std::unique_ptr<Aspi> openedLibraryAspi(void* handle) {
    if (!handle) return nullptr;
    auto getSupportInfo = resolve<GetSupportInfoFunction>(handle, "GetASPI32SupportInfo");
    auto sendCommand = resolve<SendCommandFunction>(handle, "SendASPI32Command");
    // Either required entry missing makes the layer unusable; the handle is closed here because no
    // wrapper will own it.
    if (!getSupportInfo || !sendCommand) {
        ::dlclose(handle);
        return nullptr;
    }
    return std::make_unique<SharedLibraryAspi>(handle, getSupportInfo, sendCommand,
                                               resolve<aspi::HoldDriveFunction>(handle, aspi::HoldDriveExportName));
}

}  // namespace

std::unique_ptr<Aspi> loadSharedLibraryAspi(int descriptor) {
    // The loader opens the descriptor's file itself, not whatever the file's name names by now.
    const std::string opened = "/proc/self/fd/" + std::to_string(descriptor);
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here rather than in the
    // middle of a command; RTLD_LOCAL keeps the layer's symbols out of later loads.
    return openedLibraryAspi(::dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL));
}

}  // namespace tindra::posix
