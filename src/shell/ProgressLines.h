// The unattended run's progress as lines for a person watching its terminal: the status text
// when it changes, and the bar's position each time it passes another tenth of its range, so an
// upload of any length or a two-minute commit gives a handful of lines, not one per step.
#pragma once

#include <optional>
#include <string>

namespace tindra {

class ProgressLines {
public:
    // The line to write for the window's status text and bar as they are now; nothing when a
    // person would learn nothing new from it.
    std::optional<std::string> next(const std::string& status, int min, int max, int position);

private:
    std::string status_;
    int max_ = 0;
    int tenth_ = -1;
};

}  // namespace tindra
