// An ASPI layer loaded with dlopen: the two entry points resolved by name. Destroying the object
// unloads the library.
#pragma once

#include <memory>
#include <string>

#include "layer/Aspi.h"

namespace tindra::posix {

// Loads the shared object open as `descriptor` through /proc/self/fd and resolves
// GetASPI32SupportInfo and SendASPI32Command; nullptr when it cannot be loaded or lacks an entry
// point. The caller has checked the file (LayerFile): the loader would wait for ever on a FIFO
// and fault on a truncated copy.
std::unique_ptr<Aspi> loadSharedLibraryAspi(int descriptor);

}  // namespace tindra::posix
