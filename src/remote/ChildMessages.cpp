/*
 * Turns each child message into one protocol line and back. encodeMessage visits the variant with
 * Encoder, which bounds what it writes: texts are cut to MaxTextBytes and escaped, and list
 * positions and progress values are brought into range. decodeMessage checks the line length and
 * splits the line into words. decodeWords then matches the verb and its exact argument count and
 * rejects any value outside the ranges the encoder keeps.
 */
#include "remote/ChildMessages.h"

#include <algorithm>
#include <array>
#include <vector>

#include "remote/WireText.h"

namespace tindra::remote {

namespace {

using Words = std::vector<std::string_view>;

// The encoder and the decoder share this table, so a field's verb is the same word both ways.
constexpr std::array<std::pair<TextField, std::string_view>, 3> FieldVerbs{{
    {TextField::Status, "status"}, {TextField::Panel, "panel"}, {TextField::Revision, "revision"}}};

// The cut is made on raw bytes before escaping. At three characters per escaped byte, a text takes
// at most 6001 characters, so a box with a caption and a text still fits in MaxMessageLine.
std::string textField(std::string_view text) { return escapeText(text.substr(0, MaxTextBytes)); }

std::string number(std::uint32_t value) { return std::to_string(value); }

std::string_view onOff(bool on) { return on ? "on" : "off"; }

std::optional<bool> onOffFromWire(std::string_view word) {
    if (word == "on") return true;
    if (word == "off") return false;
    return std::nullopt;
}

struct Encoder {
    std::string operator()(const Ready&) const { return "ready"; }
    std::string operator()(const DriveListCleared&) const { return "drives-clear"; }
    std::string operator()(const DriveEntry& entry) const { return "drive " + textField(entry.text); }
    std::string operator()(const DriveListShown& list) const {
        return std::string("drive-list ") + (list.shown ? "shown" : "hidden");
    }
    std::string operator()(const DriveSelected& selected) const {
        // A position past the bound is sent as the last one, 63, because the decoder refuses
        // anything larger.
        return "selected " + (selected.position ? number(std::min(*selected.position, MaxListPositions - 1)) : "none");
    }
    std::string operator()(const FieldText& text) const {
        for (const auto& [field, verb] : FieldVerbs) {
            if (field == text.field) return std::string(verb) + " " + textField(text.text);
        }
        return {};
    }
    std::string operator()(const Progress& progress) const {
        // Clamping in this order keeps min <= position <= max. For position 5, min 10 and max 3,
        // the line is 'progress 3 3 3'.
        const std::uint32_t max = std::min(progress.max, MaxProgressValue);
        const std::uint32_t min = std::min(progress.min, max);
        const std::uint32_t position = std::clamp(progress.position, min, max);
        return "progress " + number(position) + " " + number(min) + " " + number(max);
    }
    std::string operator()(const Buttons& buttons) const {
        // A hidden panel drops the two flags, so it decodes as Buttons with all three members
        // false.
        if (!buttons.shown) return "buttons hidden";
        return "buttons " + std::string(onOff(buttons.update)) + " " + std::string(onOff(buttons.exit));
    }
    std::string operator()(const MessageBox& message) const {
        const MessageBoxRequest& box = message.box;
        // The line has six words: verb, question, icon, buttons, caption and text. A missing
        // caption is '-', which no escaped text can be, because escapeText always starts with '='.
        return "message " + std::string(wireName(message.question)) + " " + std::string(wireName(box.icon)) + " " +
               std::string(wireName(box.buttons)) + " " + (box.caption ? textField(*box.caption) : "-") + " " +
               textField(box.text);
    }
    std::string operator()(const End& end) const { return "end " + number(end.status); }
};

std::optional<ChildMessage> decodeMessageBox(const Words& words) {
    if (words.size() != 6) return std::nullopt;
    const auto question = questionFromWire(words[1]);
    const auto icon = iconFromWire(words[2]);
    const auto buttons = buttonsFromWire(words[3]);
    const auto text = unescapeText(words[5]);
    if (!question || !icon || !buttons || !text) return std::nullopt;
    MessageBox message{*question, {*text, std::nullopt, *icon, *buttons}};
    if (words[4] != "-") {
        message.box.caption = unescapeText(words[4]);
        if (!message.box.caption) return std::nullopt;
    }
    return message;
}

std::optional<ChildMessage> decodeWords(const Words& words) {
    // splitWords never yields an empty list, so words[0] always exists here.
    const std::string_view verb = words[0];
    const std::size_t arguments = words.size() - 1;
    if (verb == "ready" && arguments == 0) return Ready{};
    if (verb == "drives-clear" && arguments == 0) return DriveListCleared{};
    if (verb == "drive" && arguments == 1) {
        if (auto text = unescapeText(words[1])) return DriveEntry{std::move(*text)};
        return std::nullopt;
    }
    if (verb == "drive-list" && arguments == 1) {
        if (words[1] == "shown") return DriveListShown{true};
        if (words[1] == "hidden") return DriveListShown{false};
        return std::nullopt;
    }
    if (verb == "selected" && arguments == 1) {
        if (words[1] == "none") return DriveSelected{};
        if (const auto position = parseNumber(words[1], MaxListPositions - 1)) return DriveSelected{*position};
        return std::nullopt;
    }
    // A field verb with any other argument count ends the search at once instead of going on to
    // the other verbs.
    for (const auto& [field, fieldVerb] : FieldVerbs) {
        if (verb != fieldVerb) continue;
        if (arguments != 1) return std::nullopt;
        if (auto text = unescapeText(words[1])) return FieldText{field, std::move(*text)};
        return std::nullopt;
    }
    if (verb == "progress" && arguments == 3) {
        const auto position = parseNumber(words[1], MaxProgressValue);
        const auto min = parseNumber(words[2], MaxProgressValue);
        const auto max = parseNumber(words[3], MaxProgressValue);
        // The decoder does not clamp. A progress line whose min is above its max, or whose
        // position lies outside min..max, is not a message.
        if (!position || !min || !max || *min > *max || *position < *min || *position > *max) return std::nullopt;
        return Progress{*position, *min, *max};
    }
    if (verb == "buttons" && arguments == 1 && words[1] == "hidden") return Buttons{false, false, false};
    if (verb == "buttons" && arguments == 2) {
        const auto update = onOffFromWire(words[1]);
        const auto exit = onOffFromWire(words[2]);
        if (!update || !exit) return std::nullopt;
        return Buttons{*update, *exit};
    }
    if (verb == "message") return decodeMessageBox(words);
    if (verb == "end" && arguments == 1) {
        // A status above 255 falls through to the final nullopt.
        if (const auto status = parseNumber(words[1], 255)) return End{static_cast<std::uint8_t>(*status)};
    }
    return std::nullopt;
}

}  // namespace

std::string encodeMessage(const ChildMessage& message) { return std::visit(Encoder{}, message); }

std::optional<ChildMessage> decodeMessage(std::string_view line) {
    // The bound is checked again here, so an over-long line is refused even when it did not come
    // through a LineReader.
    if (line.size() > MaxMessageLine) return std::nullopt;
    const auto words = splitWords(line);
    if (!words) return std::nullopt;
    return decodeWords(*words);
}

}  // namespace tindra::remote
