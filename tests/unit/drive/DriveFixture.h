// A fresh program with the scripted Ui, the virtual-time System and a scripted ASPI layer.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Program.h"
#include "ScriptedAspi.h"
#include "fakes/ScriptedUi.h"
#include "fakes/VirtualSystem.h"

namespace tindra::drivetest {

class DriveFixture : public ::testing::Test {
protected:
    fakes::ScriptedUi ui;
    fakes::VirtualSystem system;
    ScriptedAspi layer{system};
    Program program{ui, system};

    // The layer loaded and two drives discovered: 0:5 (entry 0) and 1:3 (entry 1).
    void withLoadedLayer() {
        program.drive.AspiLibrary = layer.handle();
        program.drive.DeviceTable = {0x0005, 0x0103};
        program.drive.DeviceCount = 2;
    }

    void withWindow() { program.Form1 = std::make_unique<TForm1>(program); }

    static std::array<std::uint8_t, 16> senseWithKey(std::uint8_t key) {
        std::array<std::uint8_t, 16> sense{};
        sense[0] = 0x70;
        sense[2] = key;
        sense[7] = 10;
        return sense;
    }
};

}  // namespace tindra::drivetest
