// A terminal screen of a fixed width, enough of one to replay what the program writes: printable
// characters with the terminal's own line wrap, CR, LF, cursor up, erase below and to the line's
// end; title sequences are swallowed. Lines that scroll off the top are kept, so the whole session
// can be read back as the user would scroll through it.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace tindra::e2e {

class ScreenModel {
public:
    ScreenModel(int columns, int rows) : columns_(columns), rows_(rows) {}

    void feed(const std::string& bytes);
    // The terminal takes a new width; what is on it stays as it is (no reflow).
    void resize(int columns) { columns_ = columns; column_ = std::min(column_, columns - 1); pendingWrap_ = false; }
    // Every line from the first to the last written, without trailing blanks.
    std::vector<std::string> lines() const;
    // How often a line ran past the last column and the terminal wrapped it by itself.
    int autoWraps() const { return autoWraps_; }
    // How many lines start with `prefix`.
    int linesStartingWith(const std::string& prefix) const;

private:
    void put(char c);
    void lineFeed();
    void escape(char final, int count);
    int screenTop() const;

    int columns_;
    int rows_;
    std::vector<std::string> lines_{std::string()};
    int row_ = 0;
    int column_ = 0;
    bool pendingWrap_ = false;
    int autoWraps_ = 0;
    // Escape sequence being read: 0 none, 1 after ESC, 2 in CSI, 3 in OSC.
    int state_ = 0;
    std::string parameters_;
};

}  // namespace tindra::e2e
