// A folder only this process's user may change: the program runs as root, and a folder others can
// write lets them choose what root finds in it (a note it writes back into sysfs, the lock that
// tells whether a copy runs). Shared by the program and the SG layer.
#pragma once

#include <sys/types.h>

#include <string>

namespace tindra::posix {

// Opens the folder at `path` without following a link, made with `createMode` first when `create`
// is set and it is missing, and checks what was opened: owned by the effective user, writable by
// no one else. The descriptor, or -1 with `why` set.
int openPrivateFolder(const std::string& path, bool create, mode_t createMode, std::string& why);

}  // namespace tindra::posix
