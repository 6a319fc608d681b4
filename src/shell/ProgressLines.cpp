#include "shell/ProgressLines.h"

#include <algorithm>

namespace tindra {

std::optional<std::string> ProgressLines::next(const std::string& status, int min, int max, int position) {
    const long long span = static_cast<long long>(max) - min;
    const long long done = static_cast<long long>(position) - min;
    const int tenth = span > 0 ? static_cast<int>(std::clamp<long long>(done * 10 / span, 0, 10)) : 0;
    if (status != status_) {
        status_ = status;
        max_ = max;
        tenth_ = tenth;
        if (status.empty()) return std::nullopt;
        return status;
    }
    if (status.empty() || (max == max_ && tenth == tenth_)) return std::nullopt;
    max_ = max;
    tenth_ = tenth;
    // A bar set back to its start (a new range, the next drive) tells nothing until it moves.
    if (done <= 0) return std::nullopt;
    return "progress " + std::to_string(position) + "/" + std::to_string(max);
}

}  // namespace tindra
