// The hold on sleep and shutdown on Linux: a logind inhibitor lock in block mode on sleep,
// shutdown, idle and the power, suspend, hibernate keys and the lid switch. logind hands the lock
// over as a file descriptor; the lock lasts until that descriptor is closed (by release(), or by
// the kernel when the program ends in any way).
#pragma once

#include <string>

namespace tindra::posix {

// What the lock holds off, as logind names it.
inline constexpr char InhibitWhat[] = "sleep:shutdown:idle:handle-power-key:handle-suspend-key:handle-hibernate-key:handle-lid-switch";
// Who holds the lock, as logind shows it.
inline constexpr char InhibitWho[] = "Tindra";

class LogindInhibitor {
public:
    LogindInhibitor() = default;
    ~LogindInhibitor() { release(); }
    LogindInhibitor(const LogindInhibitor&) = delete;
    LogindInhibitor& operator=(const LogindInhibitor&) = delete;

    // Takes the lock with `why` as its reason (after giving back one still held). False when
    // there is no bus or no logind, logind refuses, or it does not answer in time.
    bool take(const std::string& why);
    void release();
    bool held() const { return descriptor_ >= 0; }

private:
    int descriptor_ = -1;
};

}  // namespace tindra::posix
