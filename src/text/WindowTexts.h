// The texts the run puts into the window's caption, status bar and message area, exactly as the
// user sees them.
#pragma once

namespace tindra {

inline constexpr char FormCaption[] = " TindraXL v7.60";

// Status bar texts.
inline constexpr char StatusUpload[] = "Upload...";
inline constexpr char StatusUpdate[] = "Update...";
inline constexpr char StatusPleaseWait[] =
    "This may take as long as two minutes. Please wait for the process to complete";
inline constexpr char StatusReload[] = "Reload";
inline constexpr char StatusUpdateSuccessful[] = "Update Successful";
inline constexpr char StatusSetTimeoutFail[] = "Set command time out fail";

// Message area texts.
inline constexpr char PanelNoDevice[] = "Can't recognize device!";
inline constexpr char PanelNoCompatibleDevice[] = "No compatible device is detected!";

}  // namespace tindra
