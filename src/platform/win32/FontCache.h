// The fonts of the main window's controls: the window's face at a character height, normal or
// bold, each created once and kept until the window is gone.
#pragma once

#include <windows.h>

#include <map>
#include <utility>

namespace tindra::win32 {

class FontCache {
public:
    FontCache() = default;
    ~FontCache();
    FontCache(const FontCache&) = delete;
    FontCache& operator=(const FontCache&) = delete;

    // `characterHeight` in pixels (the cell height without internal leading).
    HFONT font(int characterHeight, bool bold);

private:
    std::map<std::pair<int, bool>, HFONT> fonts_;
};

}  // namespace tindra::win32
