// The loadable ASPI layer: GetASPI32SupportInfo and SendASPI32Command over one Emulator, whose
// execute requests complete on a thread of the layer in real time (scaled by time_scale). The
// thread runs while the emulator has something pending and ends when it is idle, so that the
// library can be unloaded.
//
// The configuration is the file named by TINDRA_SIM_CONFIG, else tindra-sim.ini beside the library.
// Without a readable, valid configuration the layer reports no adapters and says why on stderr.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "ConfigParser.h"
#include "Emulator.h"
#include "OwnModule.h"

#if defined(_WIN32)
#define TINDRA_ASPI_EXPORT extern "C" __declspec(dllexport)
#define TINDRA_ASPI_CALL __cdecl
#else
#define TINDRA_ASPI_EXPORT extern "C" __attribute__((visibility("default")))
#define TINDRA_ASPI_CALL
#endif

namespace tindra::sim {
namespace {

constexpr const char* ConfigVariable = "TINDRA_SIM_CONFIG";
constexpr const char* ConfigFileName = "tindra-sim.ini";

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

SimConfig loadConfig() {
    std::string path;
    if (const auto named = environmentValue(ConfigVariable); named && !named->empty()) {
        path = *named;
    } else {
        const std::string library = ownModulePath();
        path = (library.empty() ? std::string(".") : directoryOf(library)) + "/" + ConfigFileName;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "emulated ASPI layer: cannot read %s; no adapters\n", path.c_str());
        return {};
    }
    std::stringstream text;
    text << in.rdbuf();
    SimConfig config;
    std::string error;
    if (!parseSimConfig(text.str(), directoryOf(path), config, error)) {
        std::fprintf(stderr, "emulated ASPI layer: %s: %s; no adapters\n", path.c_str(), error.c_str());
        return {};
    }
    return config;
}

class RealTimeLayer {
public:
    RealTimeLayer() : emulator_(loadConfig()), start_(std::chrono::steady_clock::now()) {
        for (const std::string& problem : emulator_.problems()) {
            std::fprintf(stderr, "emulated ASPI layer: %s\n", problem.c_str());
        }
    }

    std::uint32_t supportInfo() { return emulator_.getSupportInfo(); }

    std::uint32_t send(void* request) {
        std::uint32_t result = 0;
        {
            std::lock_guard lock(mutex_);
            emulator_.advanceTo(nowMs());
            result = emulator_.sendCommand(request);
            if (!threadRunning_ && emulator_.nextEventMs()) {
                threadRunning_ = true;
                startLayerThread([this] { completeRequests(); });
            }
        }
        wake_.notify_one();
        return result;
    }

private:
    std::uint64_t nowMs() const {
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_);
        return static_cast<std::uint64_t>(static_cast<double>(elapsed.count()) * emulator_.config().timeScale / 1000.0);
    }

    std::chrono::steady_clock::time_point realTimeOf(std::uint64_t virtualMs) const {
        const double micros = std::ceil(static_cast<double>(virtualMs) * 1000.0 / emulator_.config().timeScale);
        return start_ + std::chrono::microseconds(static_cast<std::int64_t>(micros));
    }

    void completeRequests() {
        std::unique_lock lock(mutex_);
        for (;;) {
            emulator_.advanceTo(nowMs());
            const auto next = emulator_.nextEventMs();
            if (!next) {
                // Idle: the next request that leaves something pending starts a new thread.
                threadRunning_ = false;
                return;
            }
            wake_.wait_until(lock, realTimeOf(*next));
        }
    }

    Emulator emulator_;
    const std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool threadRunning_ = false;
};

// Made at the first call and never destroyed: the completion thread may still use it while the
// process ends.
RealTimeLayer& layer() {
    static RealTimeLayer* const instance = new RealTimeLayer();
    return *instance;
}

}  // namespace
}  // namespace tindra::sim

TINDRA_ASPI_EXPORT std::uint32_t TINDRA_ASPI_CALL GetASPI32SupportInfo() {
    return tindra::sim::layer().supportInfo();
}

TINDRA_ASPI_EXPORT std::uint32_t TINDRA_ASPI_CALL SendASPI32Command(void* request) {
    return tindra::sim::layer().send(request);
}
