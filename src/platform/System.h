// The operating system as the core sees it. Every sleep, wait and clock reading goes through here,
// so tests run them in virtual time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "layer/Aspi.h"
#include "platform/PowerState.h"

namespace tindra {

struct WindowsVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    bool ntPlatform = false;  // VER_PLATFORM_WIN32_NT
};

// A worker thread started by startWorker.
class WorkerThread {
public:
    virtual ~WorkerThread() = default;
    // Waits at most `milliseconds` for the thread's end; true when it has ended.
    virtual bool waitFor(std::uint32_t milliseconds) = 0;
    // Closes the thread's handle (the thread itself is not stopped).
    virtual void close() = 0;
};

// Who may read a file that openFile creates; the umask may narrow it further.
enum class FileReaders {
    Everyone,   // 0644: results the user's other tools read
    OwnerOnly,  // 0600: records that hold what the drives answered
};

// A text file opened with the standard library's mode texts.
class TextFile {
public:
    virtual ~TextFile() = default;
    virtual void write(const std::string& text) = 0;
    // Hands what was written so far to the operating system, so it survives a crash of the program.
    virtual void flush() = 0;
    // Flushes and asks the operating system to put what was written on the disk (fsync), so it
    // survives a power loss.
    virtual void sync() = 0;
    virtual void close() = 0;
    // Reads at most `limit` bytes from where the file stands; fewer at its end, none when it
    // cannot be read.
    virtual std::string read(std::size_t limit) = 0;
};

// A folder the program has checked and holds open, so that nobody can put another folder in its
// place while the program works in it: its files are opened and replaced through it, by name.
class TrustedFolder {
public:
    virtual ~TrustedFolder() = default;
    // The file `name` in this folder as a path, for messages.
    virtual std::string pathOf(const std::string& name) = 0;
    // Opens the file `name` in this folder as System::openFile opens a path.
    virtual std::unique_ptr<TextFile> openFile(const std::string& name, const std::string& mode,
                                               FileReaders readers = FileReaders::Everyone) = 0;
    // Puts the file `fromName` in the place of `toName` in one step; false when it cannot.
    virtual bool replace(const std::string& fromName, const std::string& toName) = 0;
};

class System {
public:
    virtual ~System() = default;

    // Single instance: looks for a top-level window titled `title`; when one exists, restores it if
    // minimised, brings its last active pop-up forward and answers true.
    virtual bool activateRunningInstance(const std::string& title) = 0;

    virtual WindowsVersion windowsVersion() = 0;
    virtual std::string systemDirectory() = 0;
    // The current directory as an absolute path.
    virtual std::string currentDirectory() = 0;
    // `directory` and `name` joined with the platform's separator.
    virtual std::string pathInDirectory(const std::string& directory, const std::string& name) = 0;
    // The file name of the ASPI layer the program loads ("wnaspi32.dll" on Windows).
    virtual std::string aspiLibraryName() = 0;
    // The file name that a Yes to the restart question deletes ("Wnaspi32.dll" on Windows).
    virtual std::string aspiDeletionName() = 0;
    // Loads the layer at `path` (an absolute path) and resolves both entry points by name;
    // nullptr when the library cannot be loaded or lacks an entry point.
    virtual std::unique_ptr<Aspi> loadAspi(const std::string& path) = 0;

    virtual void sleep(std::uint32_t milliseconds) = 0;
    // A monotonic clock in milliseconds.
    virtual std::uint64_t tickMs() = 0;
    // Called between two reads of a status byte that is still pending: no sleep, no messages.
    virtual void spinWait() = 0;
    // Starts `routine` on a new thread (default stack size, running at once); nullptr on failure.
    virtual std::unique_ptr<WorkerThread> startWorker(std::function<std::uint32_t()> routine) = 0;

    // Deletes the file at `path`. Where `path` is the place the layer was loaded from, only the
    // file that was loaded is deleted: not one that took its name since, nor one never loaded.
    virtual bool deleteFile(const std::string& path) = 0;
    // Opens a file with a C stream mode text ("r", "w", "w+", "a"); nullptr when the open fails.
    // Never follows a symbolic link and opens regular files only: the program may run as root or
    // administrator in a folder others can write to. A file it is to write but refuses (a link, a
    // device, a file with other names) gets a one-line warning where the user sees warnings; the
    // caller goes on without the file. A new file gets the access `readers` says.
    virtual std::unique_ptr<TextFile> openFile(const std::string& path, const std::string& mode,
                                               FileReaders readers = FileReaders::Everyone) = 0;
    // The time of day as text in the user's long time format.
    virtual std::string timeOfDay() = 0;
    // The date and time in UTC, "YYYY-MM-DDTHH:MM:SS.mmmZ".
    virtual std::string utcTimestamp() = 0;
    // The value of an environment variable; nothing when it is not set.
    virtual std::optional<std::string> environmentVariable(const std::string& name) = 0;
    // The folder that keeps the update record, checked and held open: `chosen` when one is given
    // (it must exist), else the platform's place, made when it is missing. Either is trusted only
    // as a real folder (not a link) of an owner the program trusts that no one else can write to;
    // a folder that is there but refused gets a one-line warning with the reason where the user
    // sees warnings, once a run. nullptr when there is no trusted folder.
    virtual std::unique_ptr<TrustedFolder> openStateFolder(const std::optional<std::string>& chosen) = 0;
    // Writes `text` to the console the program was started from; nothing when there is none.
    virtual void writeConsole(const std::string& text) = 0;
    // Writes `text` to the standard error stream, or to the console the program was started from;
    // nothing when there is neither.
    virtual void writeErrorConsole(const std::string& text) = 0;
    // What writeErrorConsole writes reaches a terminal (a console on Windows), where a person may
    // be watching; false for a pipe, a file or nothing.
    virtual bool errorConsoleIsTerminal() = 0;

    // Keeps the machine from sleeping, hibernating or shutting down while a drive's firmware is
    // replaced: a drive that loses power in the middle of an upload or a commit may never start
    // again. `reason` names the program and the drives, for whoever asks why. False when the
    // system offers no such hold; the run goes on without it.
    virtual bool holdOffShutdown(const std::string& reason) = 0;
    // Gives the hold back; nothing when none is held.
    virtual void releaseShutdownHold() = 0;
    // Mains or battery and the charge left, asked afresh; Unknown where the system cannot tell.
    virtual PowerState powerState() = 0;

    // The restart sequence, step by step.
    virtual bool openProcessToken() = 0;              // TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY
    virtual void enableShutdownPrivilege() = 0;       // "SeShutdownPrivilege", SE_PRIVILEGE_ENABLED
    virtual void restartComputer() = 0;               // ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 0)
};

}  // namespace tindra
