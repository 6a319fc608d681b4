// Text for a terminal of a given width: bytes a terminal would act on made harmless, long lines
// broken at word boundaries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/PrintableText.h"

namespace tindra::terminal {

// `line` in pieces of at most `width` columns, broken after a blank where there is one in reach;
// a word longer than a whole piece is cut. Every piece after the first starts with `indent`.
// A width of 0 leaves the line whole. The blanks at a break are dropped; all others are kept.
std::vector<std::string> wrapLine(const std::string& line, std::size_t width, const std::string& indent = {});

// `text`, line by line, each made printable and wrapped to `width`.
std::vector<std::string> wrapText(const std::string& text, std::size_t width, const std::string& indent = {});

// The columns of the terminal on `fd`; 0 when it is not a terminal or does not say.
int terminalColumns(int fd);

}  // namespace tindra::terminal
