/*
 * Finds where a block device is mounted by scanning the mountinfo table line by line. Each line's
 * third field is compared with the wanted major:minor, and the fifth field of the first match,
 * with its octal escapes undone, is returned.
 */
#include "MountTable.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace tindra::sg {

namespace {

bool isOctalDigit(char c) { return c >= '0' && c <= '7'; }

// "\040" back to a blank, "\134" to a backslash; anything else stays as written.
std::string unescaped(const std::string& field) {
    std::string text;
    for (std::size_t at = 0; at < field.size(); ++at) {
        // A backslash counts as an escape only with three octal digits after it. For example, \134
        // gives 1*64 + 3*8 + 4 = 92.
        if (field[at] == '\\' && at + 3 < field.size() && isOctalDigit(field[at + 1]) &&
            isOctalDigit(field[at + 2]) && isOctalDigit(field[at + 3])) {
            text += static_cast<char>((field[at + 1] - '0') * 64 + (field[at + 2] - '0') * 8 + (field[at + 3] - '0'));
            at += 3;
            continue;
        }
        text += field[at];
    }
    return text;
}

}  // namespace

std::optional<std::string> mountPointOf(const std::filesystem::path& mountInfo, const std::string& majorMinor) {
    std::ifstream table(mountInfo);
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; words.size() < 5 && fields >> word;) words.push_back(word);
        if (words.size() == 5 && words[2] == majorMinor) return unescaped(words[4]);
    }
    return std::nullopt;
}

}  // namespace tindra::sg
