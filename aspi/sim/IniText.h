// The small INI-like text of the configuration and state files: "[section]" lines, "key = value"
// lines, and comments from ';' or '#' to the end of a line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tindra::sim {

struct IniEntry {
    std::string key;    // lower-case
    std::string value;  // blanks around it removed
    std::size_t line = 0;
};

struct IniSection {
    std::string name;  // lower-case, inner blanks collapsed to one ("drive 0:1")
    std::size_t line = 0;
    std::vector<IniEntry> entries;
};

struct IniText {
    std::vector<IniSection> sections;  // the first one (name "") holds entries before any header
    std::string error;                 // empty when the text parsed
};

IniText parseIni(const std::string& text);

}  // namespace tindra::sim
