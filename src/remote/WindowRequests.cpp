/*
 * Writes window requests as protocol lines and reads them back on the child's side. parseRequest
 * checks, in order, the line length, the word syntax, the verb, its argument count and then each
 * argument. It returns the first fault found as a reason string instead of a request.
 */
#include "remote/WindowRequests.h"

#include <vector>

#include "remote/WireText.h"

namespace tindra::remote {

namespace {

struct Encoder {
    std::string operator()(const ScanRequest&) const { return "scan"; }
    // Nothing bounds the position here; parseRequest refuses any position above MaxListPositions -
    // 1.
    std::string operator()(const SelectRequest& select) const { return "select " + std::to_string(select.position); }
    std::string operator()(const RevisionClickRequest&) const { return "revision-click"; }
    std::string operator()(const UpdateRequest&) const { return "update"; }
    std::string operator()(const AnswerRequest& answer) const {
        return "answer " + std::string(wireName(answer.question)) + " " + std::string(wireName(answer.answer));
    }
    std::string operator()(const ExitRequest&) const { return "exit"; }
};

}  // namespace

std::string encodeRequest(const WindowRequest& request) { return std::visit(Encoder{}, request); }

std::variant<WindowRequest, std::string> parseRequest(std::string_view line) {
    if (line.size() > MaxRequestLine) return std::string("a request longer than the protocol allows");
    const auto words = splitWords(line);
    if (!words) return std::string("a request that is not printable words separated by single blanks");
    const std::string_view verb = words->front();
    const std::size_t arguments = words->size() - 1;
    const bool known = verb == "scan" || verb == "select" || verb == "revision-click" || verb == "update" ||
                       verb == "answer" || verb == "exit";
    if (!known) return std::string("an unknown request");
    // An answer takes a question and a button, a select takes a position, and every other verb
    // takes nothing.
    const std::size_t expected = verb == "answer" ? 2 : verb == "select" ? 1 : 0;
    if (arguments != expected) {
        // The article fits the verb: 'an answer', 'an exit' and 'an update', but 'a scan'.
        return std::string(verb.front() == 'a' || verb.front() == 'e' || verb.front() == 'u' ? "an " : "a ") +
               std::string(verb) + " request with the wrong number of arguments";
    }
    if (verb == "scan") return ScanRequest{};
    if (verb == "revision-click") return RevisionClickRequest{};
    if (verb == "update") return UpdateRequest{};
    if (verb == "exit") return ExitRequest{};
    if (verb == "select") {
        // Positions 0 to 63 are accepted; '64' or '07' gets the reason below.
        if (const auto position = parseNumber((*words)[1], MaxListPositions - 1)) return SelectRequest{*position};
        return std::string("a select request without a list position");
    }
    // Only answer is left at this point, and it has exactly two arguments.
    const auto question = questionFromWire((*words)[1]);
    if (!question) return std::string("an answer to an unknown question");
    const auto answer = answerFromWire((*words)[2]);
    if (!answer) return std::string("an answer with an unknown button");
    return AnswerRequest{*question, *answer};
}

}  // namespace tindra::remote
