// A message box in the terminal: its caption, exact text and buttons as text, and the reading of
// the user's answer from one input line.
#pragma once

#include <optional>
#include <string>

#include "platform/Ui.h"

namespace tindra::terminal {

// The box as printed: a header with the caption (the desktop's default when it has none), the text
// as given (printable), the buttons, and the question to answer. With a `width`, every line longer
// than that is broken at word boundaries; with 0 each line stays whole.
std::string messageBoxText(const MessageBoxRequest& request, std::size_t width = 0);
// What to type after an answer that answers nothing.
std::string acceptedAnswers(MessageButtons buttons);
// The answer a line gives; nothing when the line answers nothing (ask again).
std::optional<MessageAnswer> parseAnswer(const std::string& line, MessageButtons buttons);
// The answer when no more input comes: OK, or No to a question, so a closed input never hangs.
MessageAnswer answerAtEndOfInput(MessageButtons buttons);
std::string answerName(MessageAnswer answer);

}  // namespace tindra::terminal
