#include "platform/posix/PrivilegedChild.h"

#include <string_view>

namespace tindra::posix {

namespace {

std::string filledIn(std::string_view text, const std::string& value) {
    std::string filled(text);
    const auto at = filled.find("%1");
    if (at != std::string::npos) filled.replace(at, 2, value);
    return filled;
}

}  // namespace

bool needsPrivilegedChild(const StartSituation& situation) {
    return !situation.runsAsRoot && !situation.layerInCurrentFolder && !situation.printsOnly;
}

ChildCommand helperCommand(const std::string& pkexec) {
    // No argument for the child: it takes nothing from the window but the protocol's requests.
    return {pkexec, {pkexec, HelperPath}, {HelperEnvironment.begin(), HelperEnvironment.end()}};
}

std::variant<StartedChild, LaunchRefusal> startPrivilegedChild(ProcessStarter& starter) {
    std::optional<std::string> pkexec;
    for (const char* path : PkexecPaths) {
        if (starter.isSystemProgram(path)) {
            pkexec = path;
            break;
        }
    }
    if (!pkexec) return LaunchRefusal{MessageNoPkexec};
    // pkexec would say 127 for a missing child as for a refusal: the window tells the two apart.
    if (!starter.isSystemProgram(HelperPath)) return LaunchRefusal{filledIn(MessageHelperMissing, HelperPath)};
    auto started = starter.start(helperCommand(*pkexec));
    if (auto* reason = std::get_if<std::string>(&started)) {
        return LaunchRefusal{filledIn(MessageHelperNotStarted, *reason)};
    }
    return std::get<StartedChild>(started);
}

ChildEnd childEnded(std::optional<int> sentEnd, int exitStatus) {
    // The end message is the child's word: pkexec's statuses cannot be mistaken for it.
    if (sentEnd) return {*sentEnd, std::nullopt};
    if (exitStatus == PkexecDismissed || exitStatus == PkexecNotAuthorised) {
        return {ChildFailedStatus, MessageRightsNotGranted};
    }
    return {exitStatus == 0 ? ChildFailedStatus : exitStatus, filledIn(MessageHelperBroke, std::to_string(exitStatus))};
}

}  // namespace tindra::posix
