/*
 * Maps each protocol enum to its wire word and back through small constant tables, one per enum.
 * nameOf and valueOf scan a table from the start, and the public functions only pick the table, so
 * a new value needs its pair added here.
 */
#include "remote/Protocol.h"

#include <array>
#include <utility>

namespace tindra::remote {

namespace {

template <typename Value, std::size_t N>
using Names = std::array<std::pair<Value, std::string_view>, N>;

constexpr Names<QuestionId, 5> QuestionNames{{
    {QuestionId::Notice, "notice"},
    {QuestionId::Administrator, "administrator"},
    {QuestionId::OlderImage, "older-image"},
    {QuestionId::SameImage, "same-image"},
    {QuestionId::Restart, "restart"},
}};
constexpr Names<MessageAnswer, 3> AnswerNames{{
    {MessageAnswer::Ok, "ok"}, {MessageAnswer::Yes, "yes"}, {MessageAnswer::No, "no"}}};
// 'ok' names both an answer and a button set. The tables are separate, so the two never clash.
constexpr Names<MessageButtons, 2> ButtonsNames{{{MessageButtons::Ok, "ok"}, {MessageButtons::YesNo, "yes-no"}}};
constexpr Names<MessageIcon, 2> IconNames{{{MessageIcon::None, "none"}, {MessageIcon::Information, "information"}}};

template <typename Value, std::size_t N>
std::string_view nameOf(const Names<Value, N>& names, Value value) {
    for (const auto& [known, name] : names) {
        if (known == value) return name;
    }
    // A value missing from its table yields an empty name.
    return {};
}

template <typename Value, std::size_t N>
std::optional<Value> valueOf(const Names<Value, N>& names, std::string_view word) {
    for (const auto& [value, name] : names) {
        if (name == word) return value;
    }
    // Matching is exact and case-sensitive: 'OK' is no answer.
    return std::nullopt;
}

}  // namespace

std::string_view wireName(QuestionId id) { return nameOf(QuestionNames, id); }
std::optional<QuestionId> questionFromWire(std::string_view word) { return valueOf(QuestionNames, word); }
std::string_view wireName(MessageAnswer answer) { return nameOf(AnswerNames, answer); }
std::optional<MessageAnswer> answerFromWire(std::string_view word) { return valueOf(AnswerNames, word); }
std::string_view wireName(MessageButtons buttons) { return nameOf(ButtonsNames, buttons); }
std::optional<MessageButtons> buttonsFromWire(std::string_view word) { return valueOf(ButtonsNames, word); }
std::string_view wireName(MessageIcon icon) { return nameOf(IconNames, icon); }
std::optional<MessageIcon> iconFromWire(std::string_view word) { return valueOf(IconNames, word); }

bool offers(MessageButtons buttons, MessageAnswer answer) {
    // An OK box offers only Ok. A yes-no box offers Yes and No, but not Ok.
    if (buttons == MessageButtons::Ok) return answer == MessageAnswer::Ok;
    return answer == MessageAnswer::Yes || answer == MessageAnswer::No;
}

}  // namespace tindra::remote
