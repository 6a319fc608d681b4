// The POSIX file rules behind StdioTextFile, open to the code that works relative to a folder it
// holds open (the record's folder) and to the tests.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <string>

#include "platform/StdioTextFile.h"

namespace tindra::posix {

// The users whose files and folders the program trusts: root, the user it runs as, and the user
// who started it.
bool trustedOwner(uid_t owner);

// Why a file opened for writing may not be written; empty when it may. Only a regular file with
// no other name, owned by a trusted user, is written: root's results never land in a file another
// user owns, where that user could change them after the run.
std::string distrustWrittenFile(const struct stat& opened);

// openCheckedStream for `name` in the folder open as `folder` (AT_FDCWD: the current folder, or
// `name` is absolute).
std::FILE* openCheckedStreamAt(int folder, const std::string& name, const std::string& mode,
                               const StreamMode& wanted, FileReaders readers, std::string& refusal);

}  // namespace tindra::posix
