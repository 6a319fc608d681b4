// The privileged child, /usr/libexec/tindra/tindra-helper: pkexec starts it for the window with
// administrator rights. It does the drive work on the installed SG layer and talks to the window
// only through the protocol on its standard input and output. It takes nothing else from the
// window: no argument, no environment, no current folder, no layer, no option.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <iostream>
#include <ostream>

#include "Program.h"
#include "child/ForwardingUi.h"
#include "child/HelperRun.h"
#include "platform/posix/FileDescriptorStream.h"
#include "platform/posix/InstanceChannel.h"
#include "platform/posix/PosixSystem.h"
#include "platform/posix/PrivilegedChild.h"
#include "text/PrintableText.h"

namespace {

constexpr int HelperRefused = 1;

// The environment of the child, whatever pkexec or a caller left in it.
bool resetEnvironment() {
    if (::clearenv() != 0) return false;
    for (const char* setting : tindra::posix::HelperEnvironment) {
        if (::putenv(const_cast<char*>(setting)) != 0) return false;
    }
    return true;
}

// The protocol's output on a descriptor of its own; standard output goes nowhere, so no stray
// write of the engine can break a line of the protocol.
int takeProtocolOutput() {
    const int protocol = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (protocol < 0) return -1;
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0 || ::dup2(nowhere, STDOUT_FILENO) < 0) return -1;
    ::close(nowhere);
    return protocol;
}

}  // namespace

int main(int argc, char**) {
    if (argc != 1) {
        std::fputs("tindra-helper: takes no argument; the program starts it through pkexec.\n", stderr);
        return HelperRefused;
    }
    if (!resetEnvironment() || ::chdir("/") != 0) {
        std::fputs("tindra-helper: its environment cannot be set up; nothing was done.\n", stderr);
        return HelperRefused;
    }
    ::umask(022);
    // The terminal's Ctrl-C, Ctrl-\ and hang-up reach the whole foreground group, the child with
    // the window: the window decides what they mean, and the child stops only through its pipe, where
    // a stop gives the drive back.
    for (const int terminalSignal : {SIGINT, SIGQUIT, SIGHUP, SIGTSTP}) ::signal(terminalSignal, SIG_IGN);
    const int protocolOutput = takeProtocolOutput();
    if (protocolOutput < 0) {
        std::fputs("tindra-helper: its output cannot be set up; nothing was done.\n", stderr);
        return HelperRefused;
    }
    tindra::posix::FileDescriptorStream fromWindow(STDIN_FILENO);
    tindra::posix::FileDescriptorStream toWindow(protocolOutput);
    tindra::remote::ChildChannel channel(fromWindow, toWindow);
    tindra::child::ForwardingUi ui(channel, STDIN_FILENO);

    // The single-copy check is the window's; the child never listens for another copy.
    tindra::posix::InstanceChannel instances;
    tindra::posix::PosixSystem system(instances, tindra::posix::HelperLayerPath);
    if (const auto refusal = system.layerRefusal()) {
        std::fputs(tindra::printableLines(*refusal).c_str(), stderr);
        ui.sendEnd(HelperRefused);
        return HelperRefused;
    }
    tindra::Program program(ui, system);
    // The decoder's failure texts go to the window's standard error, its dots nowhere.
    std::ostream discarded(nullptr);
    program.package.decoderMessages = &std::cerr;
    program.package.decoderProgress = &discarded;
    return tindra::child::runHelper(program, ui);
}
