// The line protocol between the window, which runs as the user, and the privileged child that does
// the drive work: the vocabulary both sides share and the bounds of a line. One line is one message
// or one request, printable ASCII words separated by single blanks and ended by '\n'; every text
// travels escaped (WireText.h), so no field can hold a blank or a line break of its own.
// docs/architecture.md describes the exchange.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/Ui.h"

namespace tindra::remote {

// The longest request line the child reads, its '\n' not counted; a longer one is refused unread.
inline constexpr std::size_t MaxRequestLine = 64;
// The longest message line the window reads, its '\n' not counted.
inline constexpr std::size_t MaxMessageLine = 16384;
// The most bytes of one text the child sends; a longer text is cut there. Escaped, a byte takes at
// most three characters, so a message line stays within MaxMessageLine.
inline constexpr std::size_t MaxTextBytes = 2000;
// List positions the window may pick: the drive list never holds more.
inline constexpr unsigned MaxListPositions = 64;
// The largest number a progress message carries.
inline constexpr std::uint32_t MaxProgressValue = 1'000'000'000;
// The child's exit status when it refused a request: it stopped and did nothing more.
inline constexpr int RefusedRequestStatus = 1;

// The questions the child asks, by identifier: the window answers the identifier, never the text.
// A notice is a box with an OK button that the child waits for, as the one program waits for it.
enum class QuestionId : std::uint8_t { Notice, Administrator, OlderImage, SameImage, Restart };

std::string_view wireName(QuestionId id);
std::optional<QuestionId> questionFromWire(std::string_view word);
std::string_view wireName(MessageAnswer answer);
std::optional<MessageAnswer> answerFromWire(std::string_view word);
std::string_view wireName(MessageButtons buttons);
std::optional<MessageButtons> buttonsFromWire(std::string_view word);
std::string_view wireName(MessageIcon icon);
std::optional<MessageIcon> iconFromWire(std::string_view word);

// Whether a box with `buttons` offers `answer`.
bool offers(MessageButtons buttons, MessageAnswer answer);

}  // namespace tindra::remote
