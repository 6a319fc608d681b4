// An ASPI layer loaded with dlopen: the two entry points resolved by name. Destroying the object
// unloads the library.
#pragma once

#include <memory>
#include <string>

#include "platform/Aspi.h"

namespace tindra::posix {

// Loads the library at `path` (used as given, no search) and resolves GetASPI32SupportInfo and
// SendASPI32Command; nullptr when it is not a regular file holding a whole ELF object (checked
// without blocking, before the loader sees it), cannot be loaded or lacks an entry point.
std::unique_ptr<Aspi> loadSharedLibraryAspi(const std::string& path);

}  // namespace tindra::posix
