#include "platform/posix/PosixSystem.h"

#include <errno.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/posix/LogindRestart.h"
#include "platform/posix/PosixWorkerThread.h"
#include "platform/posix/SharedLibraryAspi.h"

namespace tindra::posix {

namespace {

constexpr char AspiLibraryFileName[] = "libwnaspi32.so";

class StdioTextFile : public TextFile {
public:
    explicit StdioTextFile(std::FILE* file) : file_(file) {}
    StdioTextFile(const StdioTextFile&) = delete;
    StdioTextFile& operator=(const StdioTextFile&) = delete;
    ~StdioTextFile() override { close(); }

    void write(const std::string& text) override {
        if (file_) std::fwrite(text.data(), 1, text.size(), file_);
    }
    void flush() override {
        if (file_) std::fflush(file_);
    }
    void sync() override {
        if (!file_) return;
        std::fflush(file_);
        ::fsync(::fileno(file_));
    }
    void close() override {
        if (file_) std::fclose(file_);
        file_ = nullptr;
    }
    std::string read(std::size_t limit) override {
        std::string text(limit, '\0');
        const std::size_t got = file_ ? std::fread(text.data(), 1, limit, file_) : 0;
        text.resize(got);
        return text;
    }

private:
    std::FILE* file_;
};

bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// A folder that is there as a real folder (not a link) of this user, made when missing. The
// record's folder must be one nobody else can swap under the program, which may run as root.
bool ownFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Root keeps its record in /var/lib/tindra; a user in $XDG_STATE_HOME/tindra, by default
// ~/.local/state/tindra. The folders on the way are made as needed.
std::optional<std::string> userStateFolder() {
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
    const std::string folder = base + "/tindra";
    if (!ownFolder(folder)) return std::nullopt;
    return folder;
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

std::unique_ptr<Aspi> PosixSystem::loadAspi(const std::string& path) {
    // dlopen searches the library path for a bare name; the layer is meant by its place only.
    const std::string located = path.find('/') == std::string::npos ? "./" + path : path;
    if (fileExists(located)) return loadSharedLibraryAspi(located);
    // No emulated or private layer in the current directory: the real drives through SG_IO.
    const std::string directory = executableDirectory();
    if (directory.empty()) return nullptr;
    return loadSharedLibraryAspi(pathInDirectory(directory, SgLayerFileName));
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

bool PosixSystem::deleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::unique_ptr<TextFile> PosixSystem::openFile(const std::string& path, const std::string& mode) {
    std::FILE* file = std::fopen(path.c_str(), mode.c_str());
    if (!file) return nullptr;
    return std::make_unique<StdioTextFile>(file);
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

bool PosixSystem::replaceFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

std::optional<std::string> PosixSystem::stateDirectory() {
    if (::geteuid() != 0) return userStateFolder();
    const std::string folder = "/var/lib/tindra";
    if (!ownFolder(folder)) return std::nullopt;
    return folder;
}

void PosixSystem::writeConsole(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void PosixSystem::writeErrorConsole(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void PosixSystem::restartComputer() {
    // A refused or unanswered request is passed over, as a refused restart is.
    (void)requestLogindReboot();
}

}  // namespace tindra::posix
