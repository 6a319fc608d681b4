// The whole program in-process against the emulated drives: a firmware set built in memory, the
// scripted Ui and the virtual clock. Assertions look at the messages, the window model, the exit
// status, each drive's command blocks and what landed in its flash.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "EmulatorListener.h"
#include "FirmwareGenerator.h"
#include "Program.h"
#include "fakes/ScriptedUi.h"
#include "fakes/VirtualSystem.h"
#include "package/Zipunzip.h"
#include "shell/Main.h"
#include "text/Messages.h"
#include "shell/Routines.h"

namespace tindra {

// Message boxes read as text in failure output.
inline void PrintTo(const MessageBoxRequest& m, std::ostream* os) {
    *os << "{\"" << m.text << "\", caption " << (m.caption ? "\"" + *m.caption + "\"" : std::string("none"))
        << ", icon " << static_cast<int>(m.icon) << ", buttons " << static_cast<int>(m.buttons) << "}";
}

}  // namespace tindra

namespace tindra::scenarios {

using Strings = std::vector<std::string>;

// The message boxes of the scan and the run, as the user sees them.
inline MessageBoxRequest administratorQuestion() {
    return {MessageAdministrator, std::string(MessageCaption), MessageIcon::Information, MessageButtons::YesNo};
}
inline MessageBoxRequest restartQuestion() {
    return {MessageUpdateSuccessful, std::string(RestartCaption), MessageIcon::Information, MessageButtons::YesNo};
}
inline MessageBoxRequest question(const char* text) {
    return {text, std::string(MessageCaption), MessageIcon::Information, MessageButtons::YesNo};
}
inline MessageBoxRequest captionedNotice(const char* text) {
    return {text, std::string(MessageCaption), MessageIcon::Information, MessageButtons::Ok};
}
// No caption of its own, no icon, OK.
inline MessageBoxRequest bareMessage(const char* text) { return {text, std::nullopt, MessageIcon::None, MessageButtons::Ok}; }

// A fault of `kind` at its Nth occurrence; a command (by the start of its block) that fails.
inline sim::Fault faultOn(sim::FaultKind kind, std::uint32_t at = 1, std::uint32_t times = 1) {
    sim::Fault f;
    f.kind = kind;
    f.at = at;
    f.times = times;
    return f;
}
inline sim::Fault commandFails(std::vector<std::uint8_t> prefix, std::uint32_t at = 1, std::uint32_t times = 1) {
    sim::Fault f = faultOn(sim::FaultKind::FailCommand, at, times);
    f.cdbPrefix = std::move(prefix);
    return f;
}

// Command blocks as the trace writes them.
namespace cdb {
inline std::string hex(std::initializer_list<unsigned> bytes) {
    std::string text;
    unsigned count = 0;
    for (unsigned b : bytes) {
        char part[4];
        std::snprintf(part, sizeof part, "%02X", b & 0xFFu);
        text += (count++ ? " " : "") + std::string(part);
    }
    for (; count < 12; ++count) text += " 00";
    return text;
}
inline std::string inquiry() { return hex({0x12, 0, 0, 0, 0x24}); }
inline std::string testUnitReady() { return hex({0x00}); }
inline std::string readVendorInfo() { return hex({0xF3, 0x0E, 0x02}); }
inline std::string probe() { return hex({0xF3, 0x0F, 0x00}); }
inline std::string readPage() { return hex({0xF3, 0x0F, 0x02, 0, 0, 0, 7, 0, 0x80}); }
inline std::string writePage() { return hex({0xF3, 0x0F, 0x01, 0, 0, 0, 7, 0, 0x80}); }
inline std::string commit(unsigned flags) { return hex({0xF3, 0x0F, 0x80, flags}); }
inline std::string block(unsigned address, unsigned length) {
    return hex({0xF3, 0x0F, 0x82, 0, address >> 24, address >> 16, address >> 8, address, length >> 8, length});
}
inline std::string writeBuffer(unsigned mode, unsigned id, unsigned offset, unsigned length, unsigned control) {
    return hex({0x3B, mode, id, offset >> 16, offset >> 8, offset, 0, length >> 8, length, control});
}
}  // namespace cdb

// The scan's commands for a drive that is queued after reading its page (with the page written
// back when its key was repaired).
inline Strings scanCommands(bool repaired = false) {
    Strings s{cdb::inquiry(), cdb::probe(), cdb::readVendorInfo(), cdb::inquiry(), cdb::probe(), cdb::readPage()};
    if (repaired) s.push_back(cdb::writePage());
    return s;
}
// The run's identity inquiry, the page letter's check (profile letter 0) and, once every decision said
// "update", the page adjustment.
inline Strings runPrologue() { return {cdb::inquiry(), cdb::readPage(), cdb::readPage(), cdb::writePage()}; }
inline Strings blocks(unsigned first, unsigned count, unsigned size) {
    Strings s;
    for (unsigned i = 0; i < count; ++i) s.push_back(cdb::block(first + i * size, size));
    return s;
}
inline Strings operator+(Strings a, const Strings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The targets of the execute requests in trace order, consecutive repeats merged: which drive got
// commands when.
inline std::vector<int> targetRuns(const std::vector<sim::TraceEntry>& trace) {
    std::vector<int> runs;
    for (const auto& entry : trace) {
        if (entry.cdb.empty()) continue;
        if (runs.empty() || runs.back() != entry.target) runs.push_back(entry.target);
    }
    return runs;
}

// Names parameterised cases after their `name` field.
struct CaseName {
    template <class P>
    std::string operator()(const ::testing::TestParamInfo<P>& info) const {
        return info.param.name;
    }
};

struct Scenario : ::testing::Test {
    // The loaded layer; notes how far the trace had got when it was unloaded.
    class UnloadWatch final : public Aspi {
    public:
        explicit UnloadWatch(Scenario& owner) : owner_(owner), inner_(*owner.emulator) {}
        ~UnloadWatch() override { owner_.traceAtUnload = owner_.emulator->trace().size(); }
        std::uint32_t getSupportInfo() override { return inner_.getSupportInfo(); }
        std::uint32_t sendCommand(void* request) override { return inner_.sendCommand(request); }
        std::optional<DriveHoldAnswer> holdDrive(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun,
                                                 bool hold) override {
            if (!owner_.holdAnswer) return std::nullopt;
            owner_.holdCalls.push_back({adapter, target, lun, hold, owner_.emulator->trace().size(),
                                        owner_.ui.messages.size()});
            return hold ? *owner_.holdAnswer : DriveHoldAnswer{};
        }

    private:
        Scenario& owner_;
        sim::EmulatorAspi inner_;
    };

    fakes::ScriptedUi ui;
    fakes::VirtualSystem system;
    Program program{ui, system};
    sim::SimConfig config;
    packtools::FirmwareSet set;
    std::unique_ptr<FirmwareSlot> slot;
    std::unique_ptr<sim::Emulator> emulator;
    std::unique_ptr<sim::EmulatorListener> listener;
    int exitStatus = -1;
    std::ostringstream decoderOutput;
    // The command line the program starts with.
    std::vector<std::string> arguments{"tindra.exe"};

    Scenario() {
        system.files["C:\\Tindra\\Wnaspi32.dll"] = "layer";
        ui.defaultAnswer = MessageAnswer::Yes;
    }

    void useFamily(const std::string& family) {
        std::string error;
        auto generated = packtools::generateFamilySet(family, error);
        ASSERT_TRUE(generated) << error;
        set = std::move(*generated);
        twoRegionDrives = family.rfind("C", 0) == 0;
    }
    // A drive at adapter 0 that fits the set: its key, its variant digit, the line of the image's
    // revision at version 0, and the image's revision after a good commit. Reloads before the
    // reload wait looks (UNIT ATTENTION has tests of its own). A family C drive has two regions
    // and stays up between the upper region's commit and the main region.
    sim::DriveConfig& addDrive(std::uint8_t target) {
        sim::DriveConfig& drive = config.addDrive(0, target);
        drive.product = "DVD-RW " + set.profile.TargetModel;
        drive.revision = set.profile.revision.substr(0, 2) + "00";
        drive.newRevision = set.profile.revision;
        drive.setKey(0x12, 0x34, 0x56);
        drive.variantDigit = '3';
        drive.reloadMs = 3000;
        if (twoRegionDrives) drive.upperRegion = UpperRegionStart;
        return drive;
    }
    static constexpr std::uint32_t UpperRegionStart = 0x190000;
    bool twoRegionDrives = false;
    // Start-up, scan, a click on Update; the answers come from the script (Yes by default).
    int run(bool clickUpdate = true) {
        emulator = std::make_unique<sim::Emulator>(config);
        listener = std::make_unique<sim::EmulatorListener>(*emulator);
        system.addListener(listener.get());
        system.libraries["C:\\Tindra\\wnaspi32.dll"] = [this] { return std::make_unique<UnloadWatch>(*this); };
        slot = packtools::makeSlot(set);
        useSlot(program.package, *slot);
        program.package.decoderProgress = &decoderOutput;
        program.package.decoderMessages = &decoderOutput;
        if (clickUpdate) {
            ui.inLoop([](TForm1& form) { form.bbFlashClick(); });
        } else {
            ui.inLoop([](TForm1& form) { form.FormClose(); });
        }
        exitStatus = startProgram(program, arguments);
        return exitStatus;
    }

    TForm1& form() { return *program.Form1; }
    Strings messageTexts() const {
        Strings texts;
        for (const auto& m : ui.messages) texts.push_back(m.text);
        return texts;
    }
    Strings commands(std::uint8_t target) const { return emulator->commandBlocks(0, target); }
    // Runs of one repeated command block shortened to "<block> x<n>".
    Strings compressed(std::uint8_t target) const {
        Strings out;
        const Strings all = commands(target);
        for (std::size_t i = 0; i < all.size();) {
            std::size_t j = i;
            while (j < all.size() && all[j] == all[i]) ++j;
            out.push_back(j - i > 1 ? all[i] + " x" + std::to_string(j - i) : all[i]);
            i = j;
        }
        return out;
    }
    sim::DriveState driveState(std::uint8_t target) const { return *emulator->driveState(0, target); }

    // The flash holds `source` at [from, to) and is erased (0xFF) elsewhere, byte for byte.
    struct Range {
        std::uint32_t from;
        std::uint32_t to;
    };
    ::testing::AssertionResult flashHolds(std::uint8_t target, const std::vector<std::uint8_t>& source,
                                          std::vector<Range> ranges) const {
        const auto flash = driveState(target).flash;
        std::vector<std::uint8_t> expected(flash.size(), 0xFF);
        for (const auto& r : ranges) std::copy(source.begin() + r.from, source.begin() + r.to, expected.begin() + r.from);
        for (std::size_t i = 0; i < flash.size(); ++i) {
            if (flash[i] != expected[i]) {
                return ::testing::AssertionFailure() << "flash byte 0x" << std::hex << i << " is 0x" << unsigned(flash[i])
                                                     << ", expected 0x" << unsigned(expected[i]);
            }
        }
        return ::testing::AssertionSuccess();
    }
    // No request reached the layer after it was unloaded (the trace proves it).
    ::testing::AssertionResult nothingSentAfterUnload() const {
        if (!traceAtUnload) return ::testing::AssertionFailure() << "the layer was never unloaded";
        const std::size_t now = emulator->trace().size();
        if (now != *traceAtUnload) {
            return ::testing::AssertionFailure() << now - *traceAtUnload << " requests after the unload";
        }
        return ::testing::AssertionSuccess();
    }
    std::optional<std::size_t> traceAtUnload;

    // The layer's hold entry point: absent (as in the emulated layer) unless a test sets the answer
    // it gives to every hold; a give-back is always granted.
    std::optional<DriveHoldAnswer> holdAnswer;
    struct HoldCall {
        std::uint8_t adapter, target, lun;
        bool hold;
        std::size_t traceSize;     // requests the layer had seen by then
        std::size_t messagesShown;  // message boxes shown by then
    };
    std::vector<HoldCall> holdCalls;
};

}  // namespace tindra::scenarios
