#include "platform/terminal/TextLayout.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace tindra::terminal {

std::vector<std::string> wrapLine(const std::string& line, std::size_t width, const std::string& indent) {
    if (width == 0 || line.size() <= width) return {line};
    // An indent that leaves no room for text would never end; it is dropped then.
    const std::string& lead = indent.size() < width / 2 ? indent : std::string();
    std::vector<std::string> pieces;
    std::string rest = line;
    std::string prefix;
    while (prefix.size() + rest.size() > width) {
        const std::size_t room = width - prefix.size();
        // The last blank that leaves the piece within the width; the character just past the room
        // may itself be the blank.
        std::size_t cut = rest.rfind(' ', room);
        std::size_t textEnd = cut == std::string::npos ? 0 : cut;
        while (textEnd > 0 && rest[textEnd - 1] == ' ') --textEnd;
        if (textEnd == 0) {
            // One word longer than the piece: cut it.
            cut = room;
            textEnd = room;
        }
        pieces.push_back(prefix + rest.substr(0, textEnd));
        std::size_t next = cut;
        while (next < rest.size() && rest[next] == ' ') ++next;
        rest.erase(0, next);
        prefix = lead;
        if (rest.empty()) return pieces;
    }
    pieces.push_back(prefix + rest);
    return pieces;
}

std::vector<std::string> wrapText(const std::string& text, std::size_t width, const std::string& indent) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = text.find('\n', begin);
        const std::string line = printableAscii(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        for (auto& piece : wrapLine(line, width, indent)) lines.push_back(std::move(piece));
        if (end == std::string::npos) return lines;
        begin = end + 1;
    }
}

int terminalColumns(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

}  // namespace tindra::terminal
