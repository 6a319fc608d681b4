// The main window as text: the whole window for the terminal's screen, and one line per control
// for a transcript when the output is not a terminal.
#pragma once

#include <string>
#include <vector>

#include "platform/Ui.h"

namespace tindra {
class TForm1;
}

namespace tindra::terminal {

// The window from top to bottom, one entry per screen line, none wider than `width` columns
// (0: as wide as the texts are). Drive texts are shown printable.
std::vector<std::string> windowLines(const TForm1& form, std::size_t width = 0);
// The state of one control in one printable line; empty for a control that shows nothing of its own.
std::string controlLine(const TForm1& form, ControlId id);
// A progress bar of `width` cells with its position and maximum.
std::string progressText(int min, int max, int position, int width);

}  // namespace tindra::terminal
