// What the desktop supplies to a message box that brings no caption of its own.
#pragma once

namespace tindra::posix {

// The caption Windows gives a message box without one; both Linux front-ends show the same.
inline constexpr char SystemDefaultCaption[] = "Error";

}  // namespace tindra::posix
