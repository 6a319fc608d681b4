// What the window asks of the privileged child. The grammar is closed: six verbs, arguments
// only from fixed sets or bounded numbers. No request carries a path, a layer, an option, an
// environment variable or a text of the window's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/Ui.h"
#include "remote/Protocol.h"

namespace tindra::remote {

// Scan the drives again (the window's construction).
struct ScanRequest {
    bool operator==(const ScanRequest&) const = default;
};
// The user picked a position in the drive list.
struct SelectRequest {
    unsigned position = 0;
    bool operator==(const SelectRequest&) const = default;
};
// A click on the revision field (clicks there unlock the Update button of a build without a
// revision; the child counts them).
struct RevisionClickRequest {
    bool operator==(const RevisionClickRequest&) const = default;
};
// The Update button.
struct UpdateRequest {
    bool operator==(const UpdateRequest&) const = default;
};
// The button the user chose in the box of `question`.
struct AnswerRequest {
    QuestionId question = QuestionId::Notice;
    MessageAnswer answer = MessageAnswer::Ok;
    bool operator==(const AnswerRequest&) const = default;
};
// The Exit button, or the window closed.
struct ExitRequest {
    bool operator==(const ExitRequest&) const = default;
};

using WindowRequest =
    std::variant<ScanRequest, SelectRequest, RevisionClickRequest, UpdateRequest, AnswerRequest, ExitRequest>;

std::string encodeRequest(const WindowRequest& request);
// The request a line (without its '\n') holds, or why it is none: the reason names what was wrong,
// never echoes the line.
std::variant<WindowRequest, std::string> parseRequest(std::string_view line);

}  // namespace tindra::remote
