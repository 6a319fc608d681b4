/*
 * Judges each line the window sends against the turn the child opened. awaitRequest and
 * awaitAnswer open a turn, and take or overLongLine close it again, whatever the line held.
 */
#include "remote/RequestGate.h"

namespace tindra::remote {

std::string refusalMessage(const Refusal& refusal) {
    return "tindra-helper: the window sent " + refusal.reason + "; nothing more is done.\n";
}

void RequestGate::awaitRequest() {
    turn_ = Turn::Request;
    open_.reset();
}

void RequestGate::awaitAnswer(QuestionId question, MessageButtons buttons) {
    turn_ = Turn::Answer;
    open_ = OpenQuestion{question, buttons};
}

Refusal RequestGate::overLongLine() {
    turn_ = Turn::Child;
    open_.reset();
    return {"a request longer than the protocol allows"};
}

std::variant<WindowRequest, Refusal> RequestGate::take(std::string_view line) {
    const Turn turn = turn_;
    const auto open = open_;
    // The turn closes before the line is parsed, so even a refused or unparsable line uses up the
    // window's one line.
    turn_ = Turn::Child;
    open_.reset();
    auto parsed = parseRequest(line);
    if (auto* reason = std::get_if<std::string>(&parsed)) return Refusal{std::move(*reason)};
    const WindowRequest request = std::get<WindowRequest>(parsed);
    const auto* answer = std::get_if<AnswerRequest>(&request);
    if (turn == Turn::Child) return Refusal{"a request while the child was not waiting for one"};
    if (turn == Turn::Request) {
        if (answer) return Refusal{"an answer to a question that was not asked"};
        return request;
    }
    // open is always set when turn is Answer, since only awaitAnswer sets that turn. For example,
    // with Restart open as yes-no, 'answer restart ok' parses but is refused two checks below.
    if (!answer) return Refusal{"another request while a question was open"};
    if (answer->question != open->question) return Refusal{"an answer to a question that was not asked"};
    if (!offers(open->buttons, answer->answer)) return Refusal{"an answer with a button the question did not offer"};
    return request;
}

}  // namespace tindra::remote
