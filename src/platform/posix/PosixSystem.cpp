#include "platform/posix/PosixSystem.h"

#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/StdioTextFile.h"
#include "platform/posix/LogindRestart.h"
#include "platform/posix/PosixWorkerThread.h"
#include "platform/posix/SharedLibraryAspi.h"
#include "platform/posix/StateFolder.h"
#include "platform/posix/UpowerState.h"
#include "text/PrintableText.h"

namespace tindra::posix {

namespace {

constexpr char AspiLibraryFileName[] = "libwnaspi32.so";

std::string refusalMessage(const LayerFile& layer, const StartingUser& user) {
    const std::string reason = "The drive layer " + layer.path() + " is not loaded: " + layer.refusal() + "!\n";
    if (layer.refusalKind() == LayerFile::Refusal::Medium) {
        return reason + " Only a file on a filesystem that keeps its owners is loaded: copy the layer to a local"
                        " folder.\n";
    }
    if (user.unconfirmed) {
        return reason + " The user who started the program could not be established (SUDO_UID without sudo),"
                        " so only root's files are trusted: a file owned by root, writable by no one else, in a"
                        " folder no one else can write to.\n";
    }
    return reason + " Only a file owned by root or by you, writable by no one else, in a folder no one else can"
                    " write to, is loaded (chown; chmod go-w).\n";
}

// Root keeps its record in /var/lib/tindra; a user in $XDG_STATE_HOME/tindra, by default
// ~/.local/state/tindra. The folders on the way are made as needed.
std::optional<std::string> platformStateFolder() {
    if (::geteuid() == 0) return std::string("/var/lib/tindra");
    std::string base;
    const char* stateHome = std::getenv("XDG_STATE_HOME");
    if (stateHome != nullptr && stateHome[0] == '/') {
        base = stateHome;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') return std::nullopt;
        base = std::string(home) + "/.local";
        ::mkdir(base.c_str(), 0755);
        base += "/state";
    }
    ::mkdir(base.c_str(), 0700);
    return base + "/tindra";
}

}  // namespace

std::string executableDirectory() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    const std::string executable(path, static_cast<std::size_t>(length));
    const auto slash = executable.rfind('/');
    return slash == std::string::npos ? std::string() : executable.substr(0, slash == 0 ? 1 : slash);
}

bool PosixSystem::activateRunningInstance(const std::string& title) {
    return instances_.signalRunningOrListen(title);
}

WindowsVersion PosixSystem::windowsVersion() {
    // The NT family with a major version other than 4: the layer comes from the current directory.
    return WindowsVersion{10, 0, true};
}

std::string PosixSystem::systemDirectory() { return "/usr/lib"; }

std::string PosixSystem::currentDirectory() {
    char path[PATH_MAX];
    if (!::getcwd(path, sizeof path)) return ".";
    return path;
}

std::string PosixSystem::pathInDirectory(const std::string& directory, const std::string& name) {
    if (!directory.empty() && directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

std::string PosixSystem::aspiLibraryName() { return AspiLibraryFileName; }

std::string PosixSystem::aspiDeletionName() { return AspiLibraryFileName; }

const LayerFile& PosixSystem::examineLayer(const std::string& path) {
    if (layer_ && requestedLayer_ == path) return *layer_;
    requestedLayer_ = path;
    // The layer is meant by its place only: a bare name is the current directory's.
    const std::string located = path.find('/') == std::string::npos ? pathInDirectory(currentDirectory(), path) : path;
    if (!user_) user_ = startingUser(readStartFacts());
    const uid_t user = user_->uid;
    if (fixedLayer_) {
        layer_ = LayerFile::examine(*fixedLayer_, user);
        return *layer_;
    }
    layer_ = LayerFile::examine(located, user);
    const std::string directory = executableDirectory();
    // No emulated or private layer in the current directory: the real drives through SG_IO.
    if (layer_->verdict() == LayerFile::Verdict::Missing && !directory.empty()) {
        layer_ = LayerFile::examine(pathInDirectory(directory, SgLayerFileName), user);
    }
    return *layer_;
}

std::optional<std::string> PosixSystem::layerRefusal() {
    const LayerFile& layer = examineLayer(pathInDirectory(currentDirectory(), AspiLibraryFileName));
    if (layer.verdict() != LayerFile::Verdict::Refused) return std::nullopt;
    return refusalMessage(layer, *user_);
}

std::unique_ptr<Aspi> PosixSystem::loadAspi(const std::string& path) {
    const LayerFile& layer = examineLayer(path);
    // A refused file is not replaced by another layer: whoever meant the emulated drives must not
    // find the program talking to real ones.
    if (layer.verdict() != LayerFile::Verdict::Trusted) return nullptr;
    return loadSharedLibraryAspi(layer.descriptor());
}

void PosixSystem::sleep(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::uint64_t PosixSystem::tickMs() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void PosixSystem::spinWait() {
    // A short pause between two reads of a pending status byte keeps a core free for the layer's thread.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

std::unique_ptr<WorkerThread> PosixSystem::startWorker(std::function<std::uint32_t()> routine) {
    return startPosixWorker(std::move(routine));
}

bool PosixSystem::deleteFile(const std::string& path) {
    // The layer's place: only the file that was examined (and loaded) goes.
    if (layer_ && path == requestedLayer_) return layer_->path() == path && layer_->removeExamined();
    return ::unlink(path.c_str()) == 0;
}

std::unique_ptr<TextFile> PosixSystem::openFile(const std::string& path, const std::string& mode,
                                                FileReaders readers) {
    std::string refusal;
    auto file = StdioTextFile::open(path, mode, readers, refusal);
    if (!refusal.empty()) std::fprintf(stderr, "tindra: %s is not written: %s.\n", printableAscii(path).c_str(),
                                      printableAscii(refusal).c_str());
    return file;
}

std::string PosixSystem::timeOfDay() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!::localtime_r(&now, &local)) return {};
    char text[64];
    // %X: the locale's time representation, the long time format of the user's settings.
    const std::size_t length = std::strftime(text, sizeof text, "%X", &local);
    return std::string(text, length);
}

std::string PosixSystem::utcTimestamp() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm utc{};
    if (!::gmtime_r(&now.tv_sec, &utc)) return {};
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(now.tv_nsec / 1000000L % 1000));
    return text;
}

std::optional<std::string> PosixSystem::environmentVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::unique_ptr<TrustedFolder> PosixSystem::openStateFolder(const std::optional<std::string>& chosen) {
    std::optional<std::string> folder = chosen;
    if (!folder) {
        folder = platformStateFolder();
        if (!folder) return nullptr;
        // Made when missing; whatever is there is judged as a chosen folder is.
        ::mkdir(folder->c_str(), 0755);
    }
    std::string refusal;
    auto opened = openTrustedFolder(*folder, refusal);
    if (!refusal.empty() && warnedFolder_ != *folder) {
        warnedFolder_ = *folder;
        std::fprintf(stderr, "tindra: %s is not used for the update record: %s.\n", printableAscii(*folder).c_str(), refusal.c_str());
    }
    return opened;
}

void PosixSystem::writeConsole(const std::string& text) {
    // The last gate before a terminal or a pipe a person reads.
    const std::string shown = printableLines(text);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    std::fflush(stdout);
}

void PosixSystem::writeErrorConsole(const std::string& text) {
    const std::string shown = printableLines(text);
    std::fwrite(shown.data(), 1, shown.size(), stderr);
    std::fflush(stderr);
}

bool PosixSystem::errorConsoleIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

PowerState PosixSystem::powerState() { return readUpowerState(); }

void PosixSystem::restartComputer() {
    // A refused or unanswered request is passed over, as a refused restart is.
    (void)requestLogindReboot();
}

}  // namespace tindra::posix
