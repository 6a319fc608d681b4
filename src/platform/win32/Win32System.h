// The Windows services the program uses: single instance, version and directories, library
// loading, sleeping and the worker thread, files, the time of day and the restart sequence.
#pragma once

#include <windows.h>

#include <functional>

#include "platform/System.h"
#include "platform/win32/PowerStatus.h"
#include "platform/win32/ShutdownHold.h"

namespace tindra::win32 {

class Win32System final : public System {
public:
    // `mainWindow` gives the main window, which carries the reason of a held shutdown.
    explicit Win32System(std::function<HWND()> mainWindow) : shutdownHold_(std::move(mainWindow)) {}
    ~Win32System() override;
    Win32System(const Win32System&) = delete;
    Win32System& operator=(const Win32System&) = delete;

    // For an administrator, a window of a process that does not run as one is passed over (with a
    // warning): anyone can open a window with the program's title.
    bool activateRunningInstance(const std::string& title) override;

    WindowsVersion windowsVersion() override;
    std::string systemDirectory() override;
    std::string currentDirectory() override;
    std::string pathInDirectory(const std::string& directory, const std::string& name) override;
    std::string aspiLibraryName() override { return "wnaspi32.dll"; }
    std::string aspiDeletionName() override { return "Wnaspi32.dll"; }
    std::unique_ptr<Aspi> loadAspi(const std::string& path) override;

    void sleep(std::uint32_t milliseconds) override;
    std::uint64_t tickMs() override;
    void spinWait() override;
    std::unique_ptr<WorkerThread> startWorker(std::function<std::uint32_t()> routine) override;

    bool deleteFile(const std::string& path) override;
    std::unique_ptr<TextFile> openFile(const std::string& path, const std::string& mode,
                                       FileReaders readers = FileReaders::Everyone) override;
    // Where the warning for a refused file goes: the window program has no error stream.
    void setWarningSink(std::function<void(const std::string&)> sink) { warningSink_ = std::move(sink); }
    std::string timeOfDay() override;
    std::string utcTimestamp() override;
    std::optional<std::string> environmentVariable(const std::string& name) override;
    // The default folder is made with a protected descriptor; either folder is judged by
    // judgeStateFolder, and its refusal goes to the warning sink.
    std::unique_ptr<TrustedFolder> openStateFolder(const std::optional<std::string>& chosen) override;
    // The standard output when it was given one, else the console of the program that started it
    // (AttachConsole, looked up at run time: a window program has no console of its own).
    void writeConsole(const std::string& text) override;
    void writeErrorConsole(const std::string& text) override;
    bool errorConsoleIsTerminal() override;

    bool holdOffShutdown(const std::string& reason) override { return shutdownHold_.take(reason); }
    void releaseShutdownHold() override { shutdownHold_.release(); }
    PowerState powerState() override { return readPowerStatus(); }

    bool openProcessToken() override;
    void enableShutdownPrivilege() override;
    void restartComputer() override;

private:
    void writeStandardHandle(DWORD which, const std::string& text);
    // The process token opened by openProcessToken, for the privilege step.
    HANDLE processToken_ = nullptr;
    ShutdownHold shutdownHold_;
    std::function<void(const std::string&)> warningSink_;
    // The record's folder last refused: told once, however often the run looks for the record.
    std::string warnedFolder_;
};

// Whether the process that owns `window` runs as an administrator (its token checked); false when
// that cannot be established.
bool windowOfAdministrator(HWND window);
// Whether the process `processId` runs as an administrator; false when its token cannot be read.
bool processRunsAsAdministrator(DWORD processId);

}  // namespace tindra::win32
