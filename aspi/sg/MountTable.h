// Where a block device is mounted, read from the kernel's mount table of this process
// (/proc/self/mountinfo): one line per mount, the device as "major:minor" in the third field and
// the mount point, with blanks and backslashes written as octal escapes, in the fifth.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tindra::sg {

// The first mount point of the device `majorMinor` ("11:0"); nothing when it is not mounted or
// the table cannot be read.
std::optional<std::string> mountPointOf(const std::filesystem::path& mountInfo, const std::string& majorMinor);

}  // namespace tindra::sg
