/*
 * The text and number encoding of the protocol: escaped text fields, bounded decimal numbers and
 * the split of a line into words. Each decoder accepts exactly one spelling of a value, the one
 * its encoder produces.
 */
#include "remote/WireText.h"

#include "text/PrintableText.h"

namespace tindra::remote {

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

bool passesUnescaped(unsigned char c) { return c > ' ' && c < 0x7F && c != '%'; }

std::optional<unsigned> hexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

}  // namespace

std::string escapeText(std::string_view text) {
    // The leading '=' marks a text and keeps every escaped field a non-empty word, even for empty
    // text.
    std::string field = "=";
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if (passesUnescaped(c)) {
            field += byte;
        } else {
            // Blanks, control bytes, '%', DEL and bytes above 0x7F become '%' and two upper-case
            // hex digits, so 'a b' becomes '=a%20b'.
            field += '%';
            field += HexDigits[c >> 4];
            field += HexDigits[c & 0xF];
        }
    }
    return field;
}

std::optional<std::string> unescapeText(std::string_view field) {
    if (field.empty() || field.front() != '=') return std::nullopt;
    std::string text;
    for (std::size_t at = 1; at < field.size(); ++at) {
        const auto c = static_cast<unsigned char>(field[at]);
        if (c != '%') {
            if (!passesUnescaped(c)) return std::nullopt;
            text += field[at];
            continue;
        }
        // An escape needs two more characters after '%', and lower-case hex digits are refused.
        if (field.size() - at < 3) return std::nullopt;
        const auto high = hexValue(field[at + 1]);
        const auto low = hexValue(field[at + 2]);
        if (!high || !low) return std::nullopt;
        const auto byte = static_cast<unsigned char>(*high << 4 | *low);
        // One spelling per text: what may pass unescaped never arrives escaped.
        if (passesUnescaped(byte)) return std::nullopt;
        text += static_cast<char>(byte);
        at += 2;
    }
    return text;
}

std::optional<std::uint32_t> parseNumber(std::string_view word, std::uint32_t maximum) {
    // At most ten digits keep the value well below 2^64. With no leading zero there is one
    // spelling per number: '0' passes, '07' does not.
    if (word.empty() || word.size() > 10 || (word.size() > 1 && word.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > maximum) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::optional<std::vector<std::string_view>> splitWords(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    // The loop runs one step past the end, so the last word is closed like the others.
    for (std::size_t at = 0; at <= line.size(); ++at) {
        if (at < line.size()) {
            const auto c = static_cast<unsigned char>(line[at]);
            if (c < ' ' || c >= 0x7F) return std::nullopt;
            if (c != ' ') continue;
        }
        if (at == start) return std::nullopt;  // empty line, blank at an end, or two blanks
        words.push_back(line.substr(start, at - start));
        start = at + 1;
    }
    return words;
}

// Texts are made displayable by printableLines from the text module.
std::string displayableText(std::string_view text) { return printableLines(text); }

}  // namespace tindra::remote
