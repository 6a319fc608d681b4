#include <dlfcn.h>

#include <cstdlib>
#include <thread>
#include <utility>

#include "OwnModule.h"

namespace tindra::sim {
namespace {
void anchor() {}
}  // namespace

std::string ownModulePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&anchor), &info) == 0 || info.dli_fname == nullptr) return {};
    return info.dli_fname;
}

void startLayerThread(std::function<void()> body) {
    // A thread cannot return into a library it has just closed here: the library stays for good.
    const std::string path = ownModulePath();
    if (!path.empty()) dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    std::thread(std::move(body)).detach();
}

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace tindra::sim
