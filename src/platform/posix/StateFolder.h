// The update record's folder on Linux, judged once and held open: the record is read, appended to,
// trimmed and renamed relative to the folder's descriptor, so a link or folder swapped in after the
// check cannot send root's writes elsewhere.
#pragma once

#include <memory>
#include <string>

#include "platform/System.h"

namespace tindra::posix {

// Opens the folder at `path` (O_DIRECTORY|O_NOFOLLOW) and keeps it when it is a real folder owned
// by a trusted user (trustedOwner) that neither its group nor others can write to. nullptr when
// it cannot be opened (`refusal` empty: it is missing) or is refused (`refusal` says why).
std::unique_ptr<TrustedFolder> openTrustedFolder(const std::string& path, std::string& refusal);

}  // namespace tindra::posix
