#include "platform/win32/TickCounter.h"

#include <windows.h>

namespace tindra::win32 {

TickCounter::TickCounter() {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == nullptr) return;
    // FARPROC is a generic function pointer; the entry point's real type is known.
    tickCount64_ = reinterpret_cast<TickCount64Function>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "GetTickCount64")));
}

std::uint64_t TickCounter::now() {
    if (tickCount64_ != nullptr) return tickCount64_();
    const std::uint32_t reading = GetTickCount();
    std::uint64_t last = last_.load();
    std::uint64_t widened = widenTickCount(last, reading);
    // Another thread may have stored a later reading meanwhile: widen against that one.
    while (widened != last && !last_.compare_exchange_weak(last, widened)) widened = widenTickCount(last, reading);
    return widened;
}

}  // namespace tindra::win32
