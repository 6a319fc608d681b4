// A layer over a fake sysfs tree and fake nodes, and the records the tests send through it.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeSgDevices.h"
#include "FakeSysfs.h"
#include "SgLayer.h"

namespace tindra::sg::testing {

struct LayerFixture {
    FakeSysfs sysfs;
    FakeSgDevices devices;
    std::vector<std::string> reports;
    std::mutex reportsMutex;
    std::unique_ptr<SgLayer> layer;

    std::string node(const std::string& name) const { return (sysfs.devRoot() / name).string(); }
    std::filesystem::path notesFolder() const { return sysfs.root() / "run-tindra"; }

    SgLayer& start() {
        SgLayerOptions options;
        options.sysfsRoot = sysfs.root();
        options.devRoot = sysfs.devRoot();
        options.mountInfo = sysfs.root() / "mountinfo";
        options.notesFolder = notesFolder();
        options.report = [this](const std::string& line) {
            std::lock_guard lock(reportsMutex);
            reports.push_back(line);
        };
        layer = std::make_unique<SgLayer>(devices, options);
        return *layer;
    }

    std::vector<std::string> reported() {
        std::lock_guard lock(reportsMutex);
        return reports;
    }
};

// Reads the status byte afresh until it leaves SS_PENDING; gives up after two seconds.
inline std::uint8_t waitForStatus(aspi::SRB_ExecSCSICmd& record) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::uint8_t status;
    while ((status = std::atomic_ref<std::uint8_t>(record.SRB_Status).load()) == aspi::SS_PENDING &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    return status;
}

}  // namespace tindra::sg::testing
