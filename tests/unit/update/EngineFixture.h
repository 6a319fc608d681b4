// A whole program over the scripted drives: firmware slot in memory, scripted Ui, virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Program.h"
#include "ScriptedDrives.h"
#include "fakes/ScriptedUi.h"
#include "fakes/VirtualSystem.h"
#include "package/FirmwareSlot.h"
#include "shell/Main.h"
#include "shell/Routines.h"

namespace tindra::testing {

// A plain image: revision, start 0, length 0x1A0000, blocks of 0x8000, boot area 0x190000 with
// the key 11 22 33, time-out 60 s; target LKM-310 (no upload command), page bytes 5 and 6 0xF1.
inline std::unique_ptr<FirmwareSlot> makePlainSlot(const char* model = "LKM-310", const char* revision = "KV23") {
    auto slot = std::make_unique<FirmwareSlot>();
    std::memcpy(slot->marker, FirmwareMarker, sizeof slot->marker);
    std::memcpy(slot->TargetModel, model, std::min(std::strlen(model), sizeof slot->TargetModel - 1));
    slot->pageByte6 = 0xF1;
    slot->pageByte5 = 0xF1;
    std::uint8_t* h = slot->ImageHeader;
    std::memcpy(h, revision, std::min<std::size_t>(std::strlen(revision), 4));
    const std::uint8_t rest[] = {0x00, 0x00, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x80, 0x00,
                                 0x00, 0x19, 0x00, 0x00, 0x51, 0x00, 0x3C};
    std::memcpy(h + 4, rest, sizeof rest);
    const std::uint8_t key[6] = {0x11, 0xEE, 0x22, 0xDD, 0x33, 0xCC};
    std::memcpy(slot->FirmwareImage + 0x190000 + 1018, key, sizeof key);
    return slot;
}

// Names parameterised cases after their `name` field.
struct CaseName {
    template <class P>
    std::string operator()(const ::testing::TestParamInfo<P>& info) const {
        return info.param.name;
    }
};

struct EngineFixture : ::testing::Test {
    fakes::ScriptedUi ui;
    fakes::VirtualSystem system;
    Program program{ui, system};
    std::unique_ptr<FirmwareSlot> slot = makePlainSlot();
    ScriptedDrives drives{system};

    EngineFixture() {
        system.libraries["C:\\Tindra\\wnaspi32.dll"] = [this] { return drives.attach(); };
        program.package.slot = slot.get();
        program.package.PackageSignature = "NOT A PACKAGE ";
        ui.defaultAnswer = MessageAnswer::Yes;
    }

    // Start-up and scan; the user then closes the window.
    int startAndClose() {
        ui.inLoop([](TForm1& form) { form.FormClose(); });
        return startProgram(program, {"tindra.exe"});
    }
    // Start-up and scan; the user then clicks Update.
    int startAndUpdate() {
        ui.inLoop([](TForm1& form) { form.bbFlashClick(); });
        return startProgram(program, {"tindra.exe"});
    }
    TForm1& form() { return *program.Form1; }
    std::vector<std::string> messageTexts() const {
        std::vector<std::string> texts;
        for (const auto& m : ui.messages) texts.push_back(m.text);
        return texts;
    }
    std::vector<std::uint8_t> queue() const {
        return {program.update.UpdateQueue.begin(), program.update.UpdateQueue.begin() + program.update.UpdateQueueCount};
    }
};

}  // namespace tindra::testing
