// tindra-tcmu: serves emulated drives as LIO user backstores, so that programs reach them through
// the kernel's whole SCSI stack (sg, sr, the midlayer, a loopback target).
//
//     tindra-tcmu CONFIG
//
// CONFIG is the emulated layer's configuration file (docs/emulated-drives.md). The drive at A:T is
// served from the user backstore named tindra-A-T, which must exist (enabled) before the start.
// Delays run in real time multiplied by the file's time_scale. Prints "tindra-tcmu: ready" once
// every backstore is served, and a line for each command it answers itself as an empty drive (with
// the time, in the trace's milliseconds); ends on SIGTERM or SIGINT, writing the drives' state files then.
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BackstoreServer.h"
#include "CommandRing.h"
#include "ConfigParser.h"
#include "Emulator.h"
#include "UioDevice.h"

namespace {

volatile sig_atomic_t stopRequested = 0;
void requestStop(int) { stopRequested = 1; }

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool loadConfig(const std::string& path, tindra::sim::SimConfig& config) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "tindra-tcmu: cannot read %s\n", path.c_str());
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    if (!tindra::sim::parseSimConfig(text.str(), directoryOf(path), config, error)) {
        std::fprintf(stderr, "tindra-tcmu: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tindra;
    if (argc != 2) {
        std::fprintf(stderr, "usage: tindra-tcmu CONFIG\n");
        return 2;
    }
    sim::SimConfig config;
    if (!loadConfig(argv[1], config)) return 1;
    const double timeScale = config.timeScale > 0 ? config.timeScale : 1.0;

    struct Served {
        std::unique_ptr<tcmu::UioDevice> device;
        std::unique_ptr<tcmu::CommandRing> ring;
    };
    std::vector<Served> served;
    sim::Emulator emulator(config);
    // The state and flash files are brought up to date when a drive settles and when the handler
    // ends, not after every block of an upload.
    emulator.deferFlashWrites();
    for (const std::string& problem : emulator.problems()) std::fprintf(stderr, "tindra-tcmu: %s\n", problem.c_str());
    tcmu::BackstoreServer server(emulator);
    for (const sim::DriveConfig& drive : config.drives) {
        const std::string name = "tindra-" + std::to_string(drive.adapter) + "-" + std::to_string(drive.target);
        std::string error;
        auto device = tcmu::UioDevice::open(name, error);
        if (!device) {
            std::fprintf(stderr, "tindra-tcmu: drive %u:%u: %s\n", drive.adapter, drive.target, error.c_str());
            return 1;
        }
        auto ring = std::make_unique<tcmu::CommandRing>(device->map());
        if (!ring->valid()) {
            std::fprintf(stderr, "tindra-tcmu: %s: %s\n", device->path().c_str(), ring->problem().c_str());
            return 1;
        }
        server.addDevice(*ring, drive.adapter, drive.target);
        std::printf("tindra-tcmu: drive %u:%u served from %s (%s)\n", drive.adapter, drive.target,
                    device->path().c_str(), name.c_str());
        served.push_back({std::move(device), std::move(ring)});
    }

    struct sigaction action{};
    action.sa_handler = requestStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    server.logOwnAnswers([](std::uint8_t adapter, std::uint8_t target, std::uint8_t opcode, std::uint64_t atMs) {
        std::printf("tindra-tcmu: answered %u:%u %02X itself at %llu ms\n", adapter, target, opcode,
                    static_cast<unsigned long long>(atMs));
        std::fflush(stdout);
    });
    std::printf("tindra-tcmu: ready\n");
    std::fflush(stdout);

    const auto start = std::chrono::steady_clock::now();
    const auto nowMs = [&] {
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        return static_cast<std::uint64_t>(static_cast<double>(elapsed.count()) * timeScale / 1000.0);
    };
    std::vector<pollfd> fds;
    for (const Served& s : served) fds.push_back({s.device->fd(), POLLIN, 0});
    std::vector<bool> answered;
    bool first = true;
    while (!stopRequested) {
        const std::uint64_t now = nowMs();
        for (std::size_t i = 0; i < served.size(); ++i) {
            if (!first && (fds[i].revents & POLLIN) == 0) continue;
            served[i].device->acknowledge();
            if (!server.serve(i, now)) {
                std::fprintf(stderr, "tindra-tcmu: %s: %s\n", served[i].device->path().c_str(),
                             served[i].ring->problem().c_str());
                return 1;
            }
        }
        first = false;
        server.advanceTo(nowMs(), answered);
        for (std::size_t i = 0; i < served.size(); ++i) {
            if (answered[i]) served[i].device->notify();
        }
        int waitMs = -1;
        if (const auto next = server.nextEventMs()) {
            const std::uint64_t current = nowMs();
            const double realMs = *next > current ? std::ceil(static_cast<double>(*next - current) / timeScale) : 0.0;
            waitMs = static_cast<int>(std::min(realMs, 60000.0));
        }
        for (pollfd& fd : fds) fd.revents = 0;
        poll(fds.data(), fds.size(), waitMs);
    }
    std::printf("tindra-tcmu: stopped; %llu commands answered as an empty drive, %llu aborted, %zu parked\n",
                static_cast<unsigned long long>(server.emptyDriveAnswers()),
                static_cast<unsigned long long>(server.abortedCommands()), server.parkedCommands());
    return 0;
}
