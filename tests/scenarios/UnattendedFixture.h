// The program behind the unattended front-end (--check, --yes) against the emulated drives.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "ScenarioFixture.h"
#include "shell/CommandLine.h"
#include "shell/UnattendedResult.h"
#include "shell/UnattendedUi.h"

namespace tindra::scenarios {

// The program started with `words` behind the unattended front-end; the scripted Ui is not used.
struct Unattended : Scenario {
    std::unique_ptr<UnattendedUi> front;
    std::unique_ptr<Program> started;

    int start(std::vector<std::string> words) {
        words.insert(words.begin(), "tindra");
        front = std::make_unique<UnattendedUi>(system);
        started = std::make_unique<Program>(*front, system);
        front->reportTo(*started);
        emulator = std::make_unique<sim::Emulator>(config);
        listener = std::make_unique<sim::EmulatorListener>(*emulator);
        system.addListener(listener.get());
        system.libraries["C:\\Tindra\\wnaspi32.dll"] = [this] { return std::make_unique<UnloadWatch>(*this); };
        slot = packtools::makeSlot(set);
        useSlot(started->package, *slot);
        started->package.decoderProgress = &decoderOutput;
        started->package.decoderMessages = &decoderOutput;
        exitStatus = startProgram(*started, words);
        keepDocument();
        return exitStatus;
    }

    const DriveReport& report(std::uint8_t target) const { return started->update.Reports[target]; }

    // Nothing in the trace can have changed a drive: no data went out, no commit, no page or key
    // write, no block, no WRITE BUFFER.
    ::testing::AssertionResult traceWritesNothing() const {
        for (const auto& entry : emulator->trace()) {
            if (entry.cdb.empty()) continue;
            const bool vendorWrite = entry.cdb.size() > 2 && entry.cdb[0] == 0xF3 && (entry.cdb[2] == 0x01 || entry.cdb[2] >= 0x80);
            if ((entry.direction & aspi::SRB_DIR_OUT) != 0 || vendorWrite || entry.cdb[0] == 0x3B) {
                return ::testing::AssertionFailure() << "sent " << entry.cdbHex();
            }
        }
        return ::testing::AssertionSuccess();
    }

    // Each document, on stdout or in result.json, goes where the schema test reads it, when the
    // build asks for that.
    void keepDocument() {
        const char* folder = std::getenv("TINDRA_RESULT_DOCUMENTS");
        if (folder == nullptr) return;
        const std::string document = system.console.empty() ? system.files["result.json"] : system.console;
        if (document.empty() || document[0] != '{') return;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        std::replace(name.begin(), name.end(), '/', '_');
        std::ofstream(std::string(folder) + "/" + name + ".json") << document;
    }
};

}  // namespace tindra::scenarios
