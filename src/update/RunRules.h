// What the start asked of the run: who is there to answer, and the rules that answer instead of a
// person.
#pragma once

namespace tindra {

enum class RunKind : std::uint8_t {
    Window,      // the window or the terminal: a person answers every question
    Unattended,  // --yes: the rules answer, and a refused drive is passed over, not the end of the run
    Check,       // --check: the scan alone, sending nothing that could change a drive
};

struct RunRules {
    RunKind kind = RunKind::Window;
    bool ignorePower = false;
    bool allowOlder = false;
    bool allowReinstall = false;
    bool restart = false;
};

}  // namespace tindra
