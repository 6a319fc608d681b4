/*
 * Splits INI-like text into sections of key/value entries, line by line: each line is cut at its
 * comment mark and trimmed, then either opens a new section from a bracketed header or adds a "key
 * = value" entry to the latest section. Keys and section names are lower-cased with inner blanks
 * collapsed, while values are only trimmed. The first malformed line stops parsing with an error
 * naming its line number, and the sections read so far stay in the result.
 */
#include "IniText.h"

#include <cctype>
#include <sstream>

namespace tindra::sim {
namespace {

std::string trim(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// Trimming first means the result never starts or ends with a space, e.g. "  Drive   0:1 " becomes
// "drive 0:1".
std::string lowerCollapsed(const std::string& text) {
    std::string out;
    for (char c : trim(text)) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

}  // namespace

IniText parseIni(const std::string& text) {
    IniText ini;
    // The unnamed section takes entries that come before any header, so sections.back() below
    // always exists.
    ini.sections.push_back({});
    std::istringstream lines(text);
    std::string raw;
    std::size_t number = 0;
    while (std::getline(lines, raw)) {
        ++number;
        // A value may hold '#' or ';' only when the comment mark does not follow a blank.
        std::string line;
        // For example "a = x#1" keeps "x#1", but "a = x #1" stops at the '#' after the blank.
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const bool mark = raw[i] == ';' || raw[i] == '#';
            if (mark && (i == 0 || std::isspace(static_cast<unsigned char>(raw[i - 1])))) break;
            line += raw[i];
        }
        line = trim(line);
        if (line.empty()) continue;
        // A lone "[" fails the check below because its last character is not ']', while "[]" gives
        // a section with an empty name.
        if (line.front() == '[') {
            if (line.back() != ']') {
                ini.error = "line " + std::to_string(number) + ": a section header ends with ']'";
                return ini;
            }
            ini.sections.push_back({lowerCollapsed(line.substr(1, line.size() - 2)), number, {}});
            continue;
        }
        // The split is at the first '=', so a value may hold more '=' signs; an empty key or value
        // is accepted.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            ini.error = "line " + std::to_string(number) + ": expected \"key = value\"";
            return ini;
        }
        ini.sections.back().entries.push_back(
            {lowerCollapsed(line.substr(0, equals)), trim(line.substr(equals + 1)), number});
    }
    return ini;
}

}  // namespace tindra::sim
