// For scenario tests: hooks an Emulator into the virtual clock of the test System
// (tests/fakes/VirtualSystem.h), so sleeps and spin-waits complete its requests.
//
//     tindra::sim::Emulator emulator(config);
//     tindra::sim::EmulatorListener listener(emulator);
//     system.addListener(&listener);
//     system.libraries[path] = [&] { return std::make_unique<tindra::sim::EmulatorAspi>(emulator); };
#pragma once

#include "Emulator.h"
#include "fakes/VirtualSystem.h"

namespace tindra::sim {

class EmulatorListener final : public fakes::TimeListener {
public:
    explicit EmulatorListener(Emulator& emulator) : emulator_(emulator) {}
    std::optional<std::uint64_t> nextEventMs() const override { return emulator_.nextEventMs(); }
    void advanceTo(std::uint64_t nowMs) override { emulator_.advanceTo(nowMs); }

private:
    Emulator& emulator_;
};

}  // namespace tindra::sim
