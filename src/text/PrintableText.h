// The one filter every text from outside the program (a drive's answers, the update record, a file
// or a name from the command line) passes before it reaches a terminal, an error stream, a window
// or a message box. Everything below the core may include it: it depends on nothing.
#pragma once

#include <string>
#include <string_view>

namespace tindra {

// What a byte that must not reach the output shows as.
inline constexpr char ReplacementCharacter = '?';

enum class LineBreaks { Replaced, Kept };

// `text` with every byte outside printable ASCII (0x20 to 0x7E) shown as ReplacementCharacter:
// control characters (NUL, BEL, CR, ESC), DEL, the C1 controls such as 0x9B (a terminal's
// one-byte CSI) and every byte of another encoding. So a text can neither move a terminal's
// cursor, set its title, clear a line or forge one, nor end early at a zero byte. A line feed stays
// only where the caller means line breaks (a message of several lines).
inline std::string printableAscii(std::string_view text, LineBreaks breaks = LineBreaks::Replaced) {
    std::string result(text);
    for (char& c : result) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\n' && breaks == LineBreaks::Kept) continue;
        if (byte < 0x20 || byte > 0x7E) c = ReplacementCharacter;
    }
    return result;
}

// A text of several lines: each line filtered, the line feeds between them kept.
inline std::string printableLines(std::string_view text) { return printableAscii(text, LineBreaks::Kept); }

}  // namespace tindra
