// The folder that keeps the update record on Windows: Tindra in the common application-data
// folder, which every user's run of the program shares, or the folder TINDRA_STATE_DIR names.
// Ordinary users may make folders and files in the common folder, and a folder made there
// inherits that: the program makes its own with a descriptor of its own and trusts an existing
// one only when no one but the administrators may change what is in it.
#pragma once

#include <optional>
#include <string>

namespace tindra::win32 {

// The access the program gives the folder it makes: Administrators and SYSTEM full control, Users
// read and execute (list the folder, read the record), P: nothing inherited from the folder above,
// OI CI: the same for what is made inside.
inline constexpr char ProtectedFolderDescriptor[] = "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";

// SHGetFolderPathA(CSIDL_COMMON_APPDATA) + "\Tindra"; nothing when the lookup fails.
std::optional<std::string> commonStateFolderPath();

// Makes `folder` when it is missing, protected from what the folder above it passes on:
// Administrators and SYSTEM have full control, Users may read and list it. Where the system has no
// security descriptors (Windows 9x) or cannot build one from text (before Windows 2000), the
// folder is made as the system makes folders. False when it could not be made (it may exist).
bool createProtectedFolder(const std::string& folder);

struct StateFolderVerdict {
    bool present = false;
    // Why the folder may not keep the record; empty when it may.
    std::string refusal;
};

// Why a folder with the security descriptor `descriptor` (its owner and access list) may not keep
// the record; empty when it may.
std::string distrustFolderDescriptor(void* descriptor);

// Judges the folder at `folder`: a real folder (no reparse point: a link or junction could send the
// record elsewhere) owned by Administrators, SYSTEM or the administrator running the program,
// whose access list lets no one else write, make or delete anything in it or change its access.
StateFolderVerdict judgeStateFolder(const std::string& folder);

}  // namespace tindra::win32
