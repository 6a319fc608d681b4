#include "update/RunWaits.h"

#include "Program.h"

namespace tindra {

void sleepWithMessages(Program& program, std::int32_t milliseconds) {
    // A negative count is no wait at all (it would otherwise become a sleep of some 49 days).
    if (milliseconds <= 0) return;
    while (milliseconds > 1000) {
        program.system.sleep(1000);
        milliseconds -= 1000;
        program.frontEnd->pump();
    }
    program.system.sleep(static_cast<std::uint32_t>(milliseconds));
}

}  // namespace tindra
