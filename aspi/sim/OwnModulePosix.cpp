#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <utility>

#include "OwnModule.h"

namespace tindra::sim {
namespace {
void anchor() {}

// The name the loader knows this library by.
std::string loadedName() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&anchor), &info) == 0 || info.dli_fname == nullptr) return {};
    return info.dli_fname;
}

}  // namespace

std::string ownModulePath() {
    const std::string name = loadedName();
    // A program that checked the file before loading it loads it through its open descriptor:
    // the file's own path is what that descriptor's link names.
    constexpr char DescriptorFolder[] = "/proc/self/fd/";
    if (name.rfind(DescriptorFolder, 0) != 0) return name;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(name.c_str(), target, sizeof target - 1);
    if (length <= 0 || target[0] != '/') return {};
    return std::string(target, static_cast<std::size_t>(length));
}

void startLayerThread(std::function<void()> body) {
    // A thread cannot return into a library it has just closed here: the library stays for good.
    const std::string path = loadedName();
    if (!path.empty()) dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    std::thread(std::move(body)).detach();
}

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace tindra::sim
