/*
 * Takes the system's hold on sleep and shutdown when a RunProtection is built, and drops it once,
 * on release or in the destructor, whichever comes first. The reason text names the queued drives.
 */
#include "update/RunProtection.h"

#include "Program.h"
#include "text/PrintableText.h"

namespace tindra {

namespace {

// The list shows the identity fields padded with blanks.
std::string withoutTrailingBlanks(std::string kept) {
    const auto last = kept.find_last_not_of(' ');
    return last == std::string::npos ? std::string() : kept.substr(0, last + 1);
}

}  // namespace

std::string protectionReason(const Program& program) {
    std::string drives;
    // Bounded by the queue array's size as well as its count, so a count larger than the array
    // reads no further than the array.
    for (std::uint8_t i = 0; i < program.update.UpdateQueueCount && i < program.update.UpdateQueue.size(); ++i) {
        const std::uint8_t device = program.update.UpdateQueue[i];
        const auto entry = program.view().driveEntry(device);
        std::string name = entry ? withoutTrailingBlanks(printableAscii(*entry)) : std::string();
        // A drive the list does not show, or whose entry is only blanks, is named by its index:
        // for queue {2, 5} with entry 5 not listed, the text ends with "drive 5".
        if (name.empty()) name = "drive " + std::to_string(device);
        drives += (drives.empty() ? "" : ", ") + name;
    }
    return "Replacing the firmware of " + drives + "; a drive that loses power now may not start again";
}

RunProtection::RunProtection(Program& program) : program_(program) {
    program.system.holdOffShutdown(protectionReason(program));
}

void RunProtection::release() {
    if (!taken_) return;
    // Cleared before the call, so a second release, or the destructor after an explicit release,
    // does nothing.
    taken_ = false;
    program_.system.releaseShutdownHold();
}

}  // namespace tindra
