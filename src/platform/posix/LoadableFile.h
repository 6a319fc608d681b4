// Whether a file may be handed to the dynamic loader. The loader opens a FIFO and waits for a
// writer for ever, and maps a truncated shared object whose segments then fault (SIGBUS) when they
// are touched: both must be refused before dlopen sees them.
#pragma once

#include <string>

namespace tindra::posix {

// True when `path` names a regular file (a symbolic link to one counts) that holds a whole ELF
// object of this process's class and byte order: the ELF header, the program header table and the
// file range of every segment lie inside the file. Never blocks: the file is checked before it is
// opened and opened without waiting.
bool loadableSharedObject(const std::string& path);

// The same for a file already open as `descriptor`.
bool loadableSharedObject(int descriptor);

}  // namespace tindra::posix
