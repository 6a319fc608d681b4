// The panel control: a raised one-pixel bevel on the button face, its caption centred in its font.
// It passes its children's notifications on to its parent, so buttons inside a panel reach the
// main window.
#pragma once

#include <windows.h>

namespace tindra::win32 {

inline constexpr char PanelWindowClass[] = "TindraPanel";

// Registers the panel window class once per module.
void registerPanelClass(HINSTANCE instance);

}  // namespace tindra::win32
