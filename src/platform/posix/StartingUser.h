// Whose files the program trusts besides root's: the user it acts for. Under root that is the user
// who called sudo, but only as far as the kernel confirms it: SUDO_UID is an environment variable,
// which whoever prepared root's environment (su without -, a wrapper that keeps it) could have set.
// It is believed only when the process that started this one is the system's sudo and the kernel
// names that user as the real user of the sudo the user ran.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace tindra::posix {

// A process above this one, as /proc describes it.
struct AncestorFacts {
    // Its executable is the system's sudo: a regular file named sudo, owned by root and writable
    // by no one else, in a folder of root's that no one else can write to.
    bool isSystemSudo = false;
    // The real user id the kernel keeps for it (the first figure of its status's Uid line).
    uid_t realUser = 0;
};

struct StartFacts {
    uid_t realUser = 0;                  // this process's real user id
    std::optional<std::string> sudoUid;  // SUDO_UID, as the environment has it
    // The parent, its parent and so on up to the first that is not the system's sudo (that one
    // included); sudo with use_pty puts a monitor of its own between itself and the command.
    std::vector<AncestorFacts> ancestors;
};

struct StartingUser {
    uid_t uid = 0;
    // SUDO_UID named a user the kernel did not confirm: the program acts for root alone.
    bool unconfirmed = false;
};

// The decision, on facts alone.
StartingUser startingUser(const StartFacts& facts);

// The facts of this process: its real user, SUDO_UID and, when both say there is something to
// confirm, the chain of sudo processes above it. At most `MaxSudoChain` processes are read.
inline constexpr std::size_t MaxSudoChain = 4;
StartFacts readStartFacts();

}  // namespace tindra::posix
