#include <dlfcn.h>

#include <cstdlib>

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

void pinOwnModule() {
    const std::string path = ownModulePath();
    if (!path.empty()) dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace tindra::sim
