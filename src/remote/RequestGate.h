// The child's side of the turn-taking: it takes a request only when it has said it waits for one,
// and an answer only to the one question it has open, with a button that question offered.
// Anything else is refused, and a refusal ends the child (RefusedRequestStatus): it takes the
// window for broken or hostile and does nothing more it asks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "remote/Protocol.h"
#include "remote/WindowRequests.h"

namespace tindra::remote {

struct Refusal {
    std::string reason;
    bool operator==(const Refusal&) const = default;
};

// The line the child writes to its standard error before it ends.
std::string refusalMessage(const Refusal& refusal);

class RequestGate {
public:
    // The child sent `ready`: one request, not an answer, may come next.
    void awaitRequest();
    // The child sent a message box: only its answer may come next.
    void awaitAnswer(QuestionId question, MessageButtons buttons);
    // A line the window sent, without its '\n'. Once taken, nothing more is taken until the child
    // waits again.
    std::variant<WindowRequest, Refusal> take(std::string_view line);
    // A line that was longer than MaxRequestLine (LineReader): always refused.
    Refusal overLongLine();

private:
    struct OpenQuestion {
        QuestionId question;
        MessageButtons buttons;
    };
    enum class Turn { Child, Request, Answer };
    Turn turn_ = Turn::Child;
    std::optional<OpenQuestion> open_;
};

}  // namespace tindra::remote
