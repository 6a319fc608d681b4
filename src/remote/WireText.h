// Texts and numbers on the protocol's lines. A text field is '=' followed by its bytes, where every
// byte other than printable ASCII without blank and '%' is written %XX (two upper-case hex digits):
// a text never splits a line or a field, and an empty text is a lone '='.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tindra::remote {

std::string escapeText(std::string_view text);
// Nothing when `field` is not a text field in exactly the form escapeText writes.
std::optional<std::string> unescapeText(std::string_view field);

// A decimal number without sign or leading zero, at most `maximum`; nothing otherwise.
std::optional<std::uint32_t> parseNumber(std::string_view word, std::uint32_t maximum);

// The words of a line separated by single blanks; nothing when the line holds anything but
// printable ASCII, or blanks at its ends or two blanks in a row.
std::optional<std::vector<std::string_view>> splitWords(std::string_view line);

// A text from the child for display: each line through the printable filter, the line breaks kept,
// so a box shows the lines it was sent and no control character reaches a terminal or a window.
std::string displayableText(std::string_view text);

}  // namespace tindra::remote
