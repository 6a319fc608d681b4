/*
 * Replays a terminal byte stream onto a growing list of text lines. feed runs a small state
 * machine: printable bytes go to put, CSI sequences go to escape, and CR, LF and BS move the
 * cursor directly. OSC sequences are dropped up to BEL. put and lineFeed share the cursor and a
 * pending-wrap flag, so a character in the last column wraps only once the next one arrives.
 */
#include "ScreenModel.h"

#include <algorithm>
#include <cstdlib>

namespace tindra::e2e {

int ScreenModel::screenTop() const { return std::max(0, static_cast<int>(lines_.size()) - rows_); }

void ScreenModel::lineFeed() {
    ++row_;
    // row_ can pass the last stored line by one step at most, so an empty line is appended exactly
    // then.
    if (row_ == static_cast<int>(lines_.size())) lines_.emplace_back();
    pendingWrap_ = false;
}

void ScreenModel::put(char c) {
    // Deferred wrap: at 40 columns the 40th character only sets the flag at column 39; the 41st
    // moves to the next line and counts as an automatic wrap.
    if (pendingWrap_) {
        ++autoWraps_;
        lineFeed();
        column_ = 0;
    }
    std::string& line = lines_[static_cast<std::size_t>(row_)];
    if (static_cast<int>(line.size()) <= column_) line.resize(static_cast<std::size_t>(column_) + 1, ' ');
    line[static_cast<std::size_t>(column_)] = c;
    if (column_ + 1 == columns_) {
        pendingWrap_ = true;
    } else {
        ++column_;
    }
}

void ScreenModel::escape(char final, int count) {
    switch (final) {
        case 'A':
            // Moves up at least one row even for a count of 0, and never above the visible screen.
            row_ = std::max(screenTop(), row_ - std::max(count, 1));
            pendingWrap_ = false;
            break;
        case 'J':
            // Erase below cuts the current line at the cursor and drops every line after it.
            lines_[static_cast<std::size_t>(row_)].resize(
                std::min(lines_[static_cast<std::size_t>(row_)].size(), static_cast<std::size_t>(column_)));
            lines_.resize(static_cast<std::size_t>(row_) + 1);
            break;
        case 'K':
            lines_[static_cast<std::size_t>(row_)].resize(
                std::min(lines_[static_cast<std::size_t>(row_)].size(), static_cast<std::size_t>(column_)));
            break;
        default:
            break;
    }
}

void ScreenModel::feed(const std::string& bytes) {
    for (const char c : bytes) {
        if (state_ == 1) {
            // ESC followed by anything but [ or ] ends the sequence with that byte swallowed.
            state_ = c == '[' ? 2 : c == ']' ? 3 : 0;
            parameters_.clear();
            continue;
        }
        if (state_ == 2) {
            if ((c >= '0' && c <= '9') || c == ';' || c == '?') {
                parameters_ += c;
            } else {
                state_ = 0;
                // atoi reads only the leading number: "2;5" gives 2, and no parameters give 0,
                // which cursor up treats as 1.
                escape(c, std::atoi(parameters_.c_str()));
            }
            continue;
        }
        if (state_ == 3) {
            if (c == '\x07') state_ = 0;
            continue;
        }
        switch (c) {
            case '\x1b':
                state_ = 1;
                break;
            case '\r':
                column_ = 0;
                pendingWrap_ = false;
                break;
            case '\n':
                lineFeed();
                break;
            case '\b':
                column_ = std::max(0, column_ - 1);
                pendingWrap_ = false;
                break;
            default:
                // Other control bytes below 0x20 are dropped.
                if (static_cast<unsigned char>(c) >= 0x20) put(c);
                break;
        }
    }
}

std::vector<std::string> ScreenModel::lines() const {
    std::vector<std::string> result;
    for (std::string line : lines_) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        result.push_back(std::move(line));
    }
    while (!result.empty() && result.back().empty()) result.pop_back();
    return result;
}

int ScreenModel::linesStartingWith(const std::string& prefix) const {
    int count = 0;
    for (const auto& line : lines_) count += line.starts_with(prefix);
    return count;
}

}  // namespace tindra::e2e
