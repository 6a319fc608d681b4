// The folder that keeps the update record on Windows: Tindra in the common application-data
// folder, which every user's run of the program shares.
#pragma once

#include <optional>
#include <string>

namespace tindra::win32 {

// SHGetFolderPathA(CSIDL_COMMON_APPDATA) + "\Tindra", made when missing. Nothing when the lookup
// fails, or when the folder is a reparse point or owned by none of Administrators, SYSTEM and the
// administrator running the program: ordinary users can make folders there, so one made by another
// user could point the record elsewhere.
std::optional<std::string> commonStateFolder();

}  // namespace tindra::win32
