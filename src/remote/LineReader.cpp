/*
 * Splits fed bytes into lines and holds at most maxLine_ bytes of the line not yet finished.
 */
#include "remote/LineReader.h"

namespace tindra::remote {

void LineReader::feed(std::string_view bytes) {
    for (const char byte : bytes) {
        if (overLong_) return;
        if (byte == '\n') {
            lines_.push_back(std::move(pending_));
            pending_.clear();
        } else if (pending_.size() == maxLine_) {
            overLong_ = true;
            pending_.clear();
        } else {
            pending_ += byte;
        }
    }
}

std::optional<std::variant<std::string, OverLongLine>> LineReader::next() {
    if (!lines_.empty()) {
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        return line;
    }
    if (overLong_) return OverLongLine{};
    return std::nullopt;
}

}  // namespace tindra::remote
