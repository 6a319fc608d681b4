/*
 * Creates each (character height, weight) font of the form's face on first request, then hands out
 * the same HFONT for later requests. The map owns every handle and the destructor deletes them
 * all. Callers must therefore never delete a returned font, nor use it after the cache is gone.
 */
#include "platform/win32/FontCache.h"

#include "platform/Ui.h"
#include "shell/FormDesign.h"

namespace tindra::win32 {

FontCache::~FontCache() {
    for (auto& entry : fonts_) DeleteObject(entry.second);
}

HFONT FontCache::font(int characterHeight, bool bold) {
    const auto key = std::make_pair(characterHeight, bold);
    if (auto found = fonts_.find(key); found != fonts_.end()) return found->second;
    // A negative height asks for the character height rather than the cell height.
    HFONT created = CreateFontA(-characterHeight, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                                DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                DEFAULT_PITCH | FF_DONTCARE, FormFontName);
    if (created == nullptr) throw ToolkitError("Cannot create the window's font");
    fonts_.emplace(key, created);
    return created;
}

}  // namespace tindra::win32
