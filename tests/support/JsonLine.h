// Reads the flat JSON objects of a JSON-lines file, as the command record writes them: strings,
// numbers and null, no nesting. A line that is not such an object comes back empty.
#pragma once

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tindra::test {

using JsonObject = std::map<std::string, std::string>;

namespace detail {
inline bool readJsonString(const std::string& line, std::size_t& at, std::string& out) {
    if (at >= line.size() || line[at] != '"') return false;
    for (++at; at < line.size(); ++at) {
        const char c = line[at];
        if (c == '"') {
            ++at;
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++at >= line.size()) return false;
        switch (line[at]) {
        case 'n': out += '\n'; break;
        case 'u':
            if (at + 4 >= line.size()) return false;
            out += static_cast<char>(std::strtoul(line.substr(at + 1, 4).c_str(), nullptr, 16));
            at += 4;
            break;
        default: out += line[at];
        }
    }
    return false;
}
}  // namespace detail

// Values as text; null becomes "null", a string its unescaped contents.
inline JsonObject parseJsonLine(const std::string& line) {
    JsonObject object;
    std::size_t at = 0;
    if (line.empty() || line[at++] != '{') return {};
    while (at < line.size() && line[at] != '}') {
        std::string key, value;
        if (!detail::readJsonString(line, at, key) || at >= line.size() || line[at++] != ':') return {};
        if (at < line.size() && line[at] == '"') {
            if (!detail::readJsonString(line, at, value)) return {};
        } else {
            while (at < line.size() && line[at] != ',' && line[at] != '}') value += line[at++];
        }
        object[key] = value;
        if (at < line.size() && line[at] == ',') ++at;
    }
    if (at + 1 != line.size()) return {};
    return object;
}

inline std::vector<JsonObject> parseJsonLines(const std::string& text) {
    std::vector<JsonObject> objects;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) objects.push_back(parseJsonLine(line));
    return objects;
}

}  // namespace tindra::test
