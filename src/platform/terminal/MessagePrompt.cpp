/*
 * Turns a MessageBoxRequest into the text printed in a terminal, and reads the typed reply back
 * into a MessageAnswer. parseAnswer judges one line; after a line it rejects, acceptedAnswers is
 * printed; answerAtEndOfInput answers once input closes.
 */
#include "platform/terminal/MessagePrompt.h"

#include <algorithm>
#include <cctype>

#include "platform/posix/MessageBoxDefaults.h"
#include "platform/terminal/TextLayout.h"

namespace tindra::terminal {

namespace {

// Drops every whitespace character, inner ones too, so " Y e s " reads as yes.
std::string trimmedLowerCase(const std::string& text) {
    std::string result;
    for (const char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            result += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return result;
}

}  // namespace

std::string messageBoxText(const MessageBoxRequest& request, std::size_t width) {
    const std::string caption = request.caption.value_or(posix::SystemDefaultCaption);
    std::string header = "--- Message box \"" + caption + "\"";
    if (request.icon == MessageIcon::Information) header += " (information)";
    header += " ---";
    const bool question = request.buttons == MessageButtons::YesNo;
    std::string text;
    // Header, text and button row are wrapped one by one, and each line ends in a newline; the
    // question follows without one, so the reply is typed on the same line.
    for (const std::string& part : {header, request.text, std::string(question ? "--- [ Yes ]  [ No ] ---" : "--- [ OK ] ---")}) {
        for (const auto& line : wrapText(part, width)) text += line + "\n";
    }
    return text + (question ? "Yes or No? " : "Press Enter for OK: ");
}

std::string acceptedAnswers(MessageButtons buttons) {
    return buttons == MessageButtons::YesNo ? "Type y or yes for Yes, n or no for No: " : "Press Enter for OK: ";
}

std::optional<MessageAnswer> parseAnswer(const std::string& line, MessageButtons buttons) {
    const std::string word = trimmedLowerCase(line);
    // For an OK box any line, even an empty one, answers OK.
    if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    if (word == "y" || word == "yes") return MessageAnswer::Yes;
    if (word == "n" || word == "no") return MessageAnswer::No;
    return std::nullopt;
}

MessageAnswer answerAtEndOfInput(MessageButtons buttons) {
    return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
}

std::string answerName(MessageAnswer answer) {
    switch (answer) {
        case MessageAnswer::Ok:
            return "OK";
        case MessageAnswer::Yes:
            return "Yes";
        case MessageAnswer::No:
            return "No";
    }
    // Reached only for a value outside the three named answers.
    return {};
}

}  // namespace tindra::terminal
