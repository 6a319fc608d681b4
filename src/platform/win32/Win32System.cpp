#include "platform/win32/Win32System.h"

#include <cstdio>
#include <vector>

#include "platform/StdioTextFile.h"
#include "platform/win32/AccountChecks.h"
#include "platform/win32/CommonStateFolder.h"
#include "platform/win32/Win32AspiLibrary.h"
#include "platform/win32/Win32WorkerThread.h"
#include "text/PrintableText.h"

namespace tindra::win32 {

namespace {

// The system directory is read into 256 characters, as the library path rule expects.
constexpr UINT SystemDirectoryBufferSize = 256;
// ATTACH_PARENT_PROCESS: the console of the program that started this one.
constexpr DWORD AttachParentProcess = static_cast<DWORD>(-1);

using WindowProcessCall = DWORD(WINAPI*)(HWND, LPDWORD);
using FindWindowAfterCall = HWND(WINAPI*)(HWND, HWND, LPCSTR, LPCSTR);
// PROCESS_QUERY_LIMITED_INFORMATION (Vista): granted for processes PROCESS_QUERY_INFORMATION is not.
constexpr DWORD QueryLimitedInformation = 0x1000;

FARPROC userEntry(const char* name) {
    HMODULE user = GetModuleHandleA("user32.dll");
    return user != nullptr ? GetProcAddress(user, name) : nullptr;
}

// A folder reached by its path: Windows keeps a folder in use from being renamed or removed only
// while a handle is open, and the checks before each use are those of every file the program writes.
class PathFolder final : public TrustedFolder {
public:
    PathFolder(Win32System& system, std::string path) : system_(system), path_(std::move(path)) {}
    std::string pathOf(const std::string& name) override { return system_.pathInDirectory(path_, name); }
    std::unique_ptr<TextFile> openFile(const std::string& name, const std::string& mode,
                                       FileReaders readers) override {
        if (name.find_first_of("\\/:") != std::string::npos) return nullptr;
        return system_.openFile(pathOf(name), mode, readers);
    }
    bool replace(const std::string& fromName, const std::string& toName) override {
        const std::string from = pathOf(fromName);
        const std::string to = pathOf(toName);
        if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        // Systems without MoveFileEx: the old file goes first.
        DeleteFileA(to.c_str());
        return MoveFileA(from.c_str(), to.c_str()) != 0;
    }

private:
    Win32System& system_;
    std::string path_;
};

}  // namespace

bool windowOfAdministrator(HWND window) {
    const auto processOf =
        reinterpret_cast<WindowProcessCall>(reinterpret_cast<void*>(userEntry("GetWindowThreadProcessId")));
    DWORD processId = 0;
    if (window == nullptr || processOf == nullptr || processOf(window, &processId) == 0) return false;
    return processRunsAsAdministrator(processId);
}

bool processRunsAsAdministrator(DWORD processId) {
    if (processId == 0) return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId);
    if (process == nullptr) process = OpenProcess(QueryLimitedInformation, FALSE, processId);
    if (process == nullptr) return false;
    HANDLE token = nullptr;
    const bool opened = OpenProcessToken(process, TOKEN_QUERY, &token) != 0;
    CloseHandle(process);
    if (!opened) return false;
    const bool administrator = tokenIsAdministrator(token);
    CloseHandle(token);
    return administrator;
}

Win32System::~Win32System() {
    if (processToken_ != nullptr) CloseHandle(processToken_);
}

bool Win32System::activateRunningInstance(const std::string& title) {
    HWND found = FindWindowA(nullptr, title.c_str());
    if (found == nullptr) return false;
    // Anyone may open a window with this title. For an administrator, only a window of a process
    // that runs as an administrator is the running copy: another user's is passed over, and
    // this copy goes on, so that user cannot keep the administrator's runs from updating.
    if (runsAsAdministrator()) {
        const auto after = reinterpret_cast<FindWindowAfterCall>(reinterpret_cast<void*>(userEntry("FindWindowExA")));
        bool passedOver = false;
        while (found != nullptr && !windowOfAdministrator(found)) {
            passedOver = true;
            found = after != nullptr ? after(nullptr, found, nullptr, title.c_str()) : nullptr;
        }
        if (passedOver && warningSink_) {
            warningSink_("A window titled \"" + title +
                         "\" belongs to a process that does not run as an administrator; it is not taken for"
                         " the running copy.");
        }
        if (found == nullptr) return false;
    }
    HWND popup = GetLastActivePopup(found);
    if (IsIconic(found)) ShowWindow(found, SW_RESTORE);
    SetForegroundWindow(popup);
    return true;
}

WindowsVersion Win32System::windowsVersion() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info)) return {};
    return {info.dwMajorVersion, info.dwMinorVersion, info.dwPlatformId == VER_PLATFORM_WIN32_NT};
}

std::string Win32System::systemDirectory() {
    char buffer[SystemDirectoryBufferSize] = {};
    const UINT length = GetSystemDirectoryA(buffer, SystemDirectoryBufferSize);
    if (length == 0 || length >= SystemDirectoryBufferSize) return {};
    return std::string(buffer, length);
}

std::string Win32System::currentDirectory() {
    const DWORD needed = GetCurrentDirectoryA(0, nullptr);
    if (needed == 0) return {};
    std::vector<char> buffer(needed);
    const DWORD length = GetCurrentDirectoryA(needed, buffer.data());
    if (length == 0 || length >= needed) return {};
    return std::string(buffer.data(), length);
}

std::string Win32System::pathInDirectory(const std::string& directory, const std::string& name) {
    return directory + "\\" + name;
}

std::unique_ptr<Aspi> Win32System::loadAspi(const std::string& path) {
    // Windows 9x and NT 4 (major version 4) load the layer from the system folder as they always did.
    const AspiSearch search = windowsVersion().major == 4 ? AspiSearch::BesideLayer : AspiSearch::Restricted;
    return Win32AspiLibrary::load(path, search);
}

void Win32System::sleep(std::uint32_t milliseconds) { Sleep(milliseconds); }

// Before Vista this is GetTickCount widened to 64 bits (NewerWindowsImports.cpp).
std::uint64_t Win32System::tickMs() { return GetTickCount64(); }

void Win32System::spinWait() { YieldProcessor(); }

std::unique_ptr<WorkerThread> Win32System::startWorker(std::function<std::uint32_t()> routine) {
    return Win32WorkerThread::start(std::move(routine));
}

bool Win32System::deleteFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

std::unique_ptr<TextFile> Win32System::openFile(const std::string& path, const std::string& mode,
                                                FileReaders readers) {
    std::string refusal;
    auto file = StdioTextFile::open(path, mode, readers, refusal);
    if (!refusal.empty() && warningSink_) warningSink_(printableAscii(path) + " is not written: " + refusal + ".");
    return file;
}

std::string Win32System::timeOfDay() {
    // No flags and no format: the user's long time format.
    const int needed = GetTimeFormatA(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, nullptr, 0);
    if (needed <= 0) return {};
    std::vector<char> buffer(static_cast<std::size_t>(needed));
    const int written = GetTimeFormatA(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, buffer.data(), needed);
    if (written <= 0) return {};
    return std::string(buffer.data());
}

std::string Win32System::utcTimestamp() {
    SYSTEMTIME now{};
    GetSystemTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond, now.wMilliseconds);
    return text;
}

std::optional<std::string> Win32System::environmentVariable(const std::string& name) {
    const DWORD needed = GetEnvironmentVariableA(name.c_str(), nullptr, 0);
    if (needed == 0) return std::nullopt;
    std::vector<char> buffer(needed);
    const DWORD length = GetEnvironmentVariableA(name.c_str(), buffer.data(), needed);
    if (length == 0 || length >= needed) return std::nullopt;
    return std::string(buffer.data(), length);
}

std::unique_ptr<TrustedFolder> Win32System::openStateFolder(const std::optional<std::string>& chosen) {
    std::optional<std::string> folder = chosen;
    if (!folder) {
        folder = commonStateFolderPath();
        if (!folder) return nullptr;
        createProtectedFolder(*folder);
    }
    const StateFolderVerdict verdict = judgeStateFolder(*folder);
    if (!verdict.refusal.empty() && warningSink_ && warnedFolder_ != *folder) {
        warnedFolder_ = *folder;
        warningSink_(printableAscii(*folder) + " is not used for the update record: " + verdict.refusal + ".");
    }
    if (!verdict.present || !verdict.refusal.empty()) return nullptr;
    return std::make_unique<PathFolder>(*this, *folder);
}

void Win32System::writeConsole(const std::string& text) { writeStandardHandle(STD_OUTPUT_HANDLE, text); }

void Win32System::writeErrorConsole(const std::string& text) { writeStandardHandle(STD_ERROR_HANDLE, text); }

// The inherited handle is a console when the console answers for its mode. Without an inherited
// handle the answer is no: finding out would attach the program to the console it was started
// from, and the progress lines are not worth that.
bool Win32System::errorConsoleIsTerminal() {
    HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    return errors != nullptr && errors != INVALID_HANDLE_VALUE && GetConsoleMode(errors, &mode) != 0;
}

// The inherited handle first (deployment tools pass pipes), else the console the program was
// started from (AttachConsole is looked up at run time: older systems lack it).
void Win32System::writeStandardHandle(DWORD which, const std::string& raw) {
    // The last gate before a console or a pipe a person reads.
    const std::string text = printableLines(raw);
    HANDLE output = GetStdHandle(which);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) {
        using AttachConsoleCall = BOOL(WINAPI*)(DWORD);
        const auto attach = reinterpret_cast<AttachConsoleCall>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "AttachConsole")));
        if (attach == nullptr || !attach(AttachParentProcess)) return;
        HANDLE console = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (console == INVALID_HANDLE_VALUE) return;
        DWORD written = 0;
        WriteFile(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(console);
        return;
    }
    DWORD written = 0;
    WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

bool Win32System::openProcessToken() {
    if (processToken_ != nullptr) {
        CloseHandle(processToken_);
        processToken_ = nullptr;
    }
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    processToken_ = token;
    return true;
}

void Win32System::enableShutdownPrivilege() {
    if (processToken_ == nullptr) return;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid)) return;
    // The outcome is not looked at: a refused privilege makes the restart fail, and that is passed over.
    AdjustTokenPrivileges(processToken_, FALSE, &privileges, 0, nullptr, nullptr);
}

void Win32System::restartComputer() { ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 0); }

}  // namespace tindra::win32
