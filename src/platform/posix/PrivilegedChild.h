// The window's side of the privileged child: whether the drive work needs one, starting it through
// pkexec (polkit asks the user for administrator rights), and what the window makes of its end.
// The system is reached through ProcessStarter, so the decisions run in tests with a fake.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tindra::posix {

// Where the package installs the child; the polkit action names the same file.
inline constexpr char HelperPath[] = "/usr/libexec/tindra/tindra-helper";
// The child's drive layer: the SG layer the package installs beside the program, and no other.
inline constexpr char HelperLayerPath[] = "/usr/lib/tindra/libtindra-aspi-sg.so";
// pkexec only where the system installs it: never looked up through the caller's PATH.
inline constexpr std::array<const char*, 2> PkexecPaths{"/usr/bin/pkexec", "/bin/pkexec"};
// The child's whole environment: nothing of the user's reaches a process running as root.
inline constexpr std::array<const char*, 2> HelperEnvironment{"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"};

// pkexec's exit statuses when the child never ran: the user dismissed the prompt (126); the user
// is not authorised, authentication failed, no authentication agent answered or the program could
// not be run (127).
inline constexpr int PkexecDismissed = 126;
inline constexpr int PkexecNotAuthorised = 127;
// The window's exit status when the child never ran or ended without its end message.
inline constexpr int ChildFailedStatus = 1;

inline constexpr char MessageRightsNotGranted[] = "Administrator rights were not granted; nothing was done.";
inline constexpr char MessageNoPkexec[] =
    "Updating a drive needs administrator rights, and polkit's pkexec is not installed to ask for them: "
    "start the program with sudo tindra.";
// %1: the helper's path.
inline constexpr char MessageHelperMissing[] =
    "The program's drive helper %1 is not installed; reinstall the package, or start the program with sudo tindra.";
// %1: what the system said.
inline constexpr char MessageHelperNotStarted[] = "The program's drive helper could not be started: %1.";
// %1: the exit status.
inline constexpr char MessageHelperBroke[] = "The program's drive helper ended unexpectedly (status %1).";

struct ChildCommand {
    std::string program;  // an absolute path, run as it is
    std::vector<std::string> arguments;  // arguments[0] is the program's name
    std::vector<std::string> environment;
    bool operator==(const ChildCommand&) const = default;
};

struct StartedChild {
    int pid = -1;
    int toChild = -1;    // the child's standard input
    int fromChild = -1;  // the child's standard output
    bool operator==(const StartedChild&) const = default;
};

class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;
    // Whether `path` is a program the system installed: a regular file owned by root, written by
    // no one else, executable.
    virtual bool isSystemProgram(const std::string& path) = 0;
    // Starts `command` with pipes on its standard input and output (its standard error is the
    // window's); the system's reason when it cannot.
    virtual std::variant<StartedChild, std::string> start(const ChildCommand& command) = 0;
    // Waits for the child to end: its exit status, or 128 + the signal that ended it.
    virtual int waitForExit(int pid) = 0;
};

// What the start of the program finds.
struct StartSituation {
    bool runsAsRoot = false;
    // A drive layer file in the current folder (the emulated drives): it runs as the user.
    bool layerInCurrentFolder = false;
    // --help, --version, --history: nothing reaches a drive.
    bool printsOnly = false;
};

// Whether the drive work goes to a privileged child; otherwise the program does it all in one
// process, as it always has.
bool needsPrivilegedChild(const StartSituation& situation);

// The child could not be started: the message for the user and the window's exit status.
struct LaunchRefusal {
    std::string message;
    int status = ChildFailedStatus;
    bool operator==(const LaunchRefusal&) const = default;
};

// The command that runs the child through `pkexec`.
ChildCommand helperCommand(const std::string& pkexec);
// Finds pkexec and the child, and starts the child through pkexec.
std::variant<StartedChild, LaunchRefusal> startPrivilegedChild(ProcessStarter& starter);

// How the child's run ends for the window.
struct ChildEnd {
    int status = ChildFailedStatus;
    std::optional<std::string> message;  // shown before the window ends
    bool operator==(const ChildEnd&) const = default;
};

// `sentEnd`: the status of the child's end message, when it sent one before its output closed;
// `exitStatus`: pkexec's, which is the child's own once the child ran.
ChildEnd childEnded(std::optional<int> sentEnd, int exitStatus);

}  // namespace tindra::posix
