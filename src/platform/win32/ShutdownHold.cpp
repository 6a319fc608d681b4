/*
 * Keeps the system awake with SetThreadExecutionState and, where user32 offers
 * ShutdownBlockReasonCreate, gives the main window a shutdown reason. take calls release first, so
 * repeated takes never stack, and release undoes both.
 */
#include "platform/win32/ShutdownHold.h"

#include <vector>

namespace tindra::win32 {

namespace {

using ShutdownBlockReasonCreateFunction = BOOL(WINAPI*)(HWND, LPCWSTR);
using ShutdownBlockReasonDestroyFunction = BOOL(WINAPI*)(HWND);

FARPROC user32Function(const char* name) {
    HMODULE user32 = GetModuleHandleA("user32.dll");
    return user32 == nullptr ? nullptr : GetProcAddress(user32, name);
}

std::wstring wideText(const std::string& text) {
    // With a length of -1 the count includes the terminating null, so the buffer holds it and the
    // wstring stops there.
    const int needed = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (needed <= 0) return {};
    std::vector<wchar_t> buffer(static_cast<std::size_t>(needed));
    if (MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, buffer.data(), needed) <= 0) return {};
    return std::wstring(buffer.data());
}

}  // namespace

bool ShutdownHold::take(const std::string& reason) {
    release();
    // A previous state of 0 means the call failed.
    held_ = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;

    // The window is asked for anew on each take; with no callback or no window, only the execution
    // state is held.
    HWND window = mainWindow_ ? mainWindow_() : nullptr;
    auto create = reinterpret_cast<ShutdownBlockReasonCreateFunction>(
        reinterpret_cast<void*>(user32Function("ShutdownBlockReasonCreate")));
    // release destroys the reason on the window remembered here, even if the main window has
    // changed since.
    if (window != nullptr && create != nullptr && create(window, wideText(reason).c_str())) reasonWindow_ = window;
    return held_;
}

void ShutdownHold::release() {
    if (reasonWindow_ != nullptr) {
        auto destroy = reinterpret_cast<ShutdownBlockReasonDestroyFunction>(
            reinterpret_cast<void*>(user32Function("ShutdownBlockReasonDestroy")));
        if (destroy != nullptr) destroy(reasonWindow_);
        reasonWindow_ = nullptr;
    }
    // ES_CONTINUOUS alone clears the system-required flag that take set.
    if (held_) SetThreadExecutionState(ES_CONTINUOUS);
    held_ = false;
}

}  // namespace tindra::win32
