// What the privileged child tells the window: the window's state, the questions and the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/Ui.h"
#include "remote/Protocol.h"

namespace tindra::remote {

// The child waits for one request (WindowRequests.h); the window sends exactly one.
struct Ready {
    bool operator==(const Ready&) const = default;
};
// The drive list empties; entries follow.
struct DriveListCleared {
    bool operator==(const DriveListCleared&) const = default;
};
// One more entry at the end of the drive list.
struct DriveEntry {
    std::string text;
    bool operator==(const DriveEntry&) const = default;
};
// Whether the drive list is shown (it is hidden when there is no drive).
struct DriveListShown {
    bool shown = true;
    bool operator==(const DriveListShown&) const = default;
};
// The selected list position; nothing selected when empty.
struct DriveSelected {
    std::optional<unsigned> position;
    bool operator==(const DriveSelected&) const = default;
};
enum class TextField : std::uint8_t { Status, Panel, Revision };
// The text of the status bar, the panel or the revision field.
struct FieldText {
    TextField field = TextField::Status;
    std::string text;
    bool operator==(const FieldText&) const = default;
};
// The progress bar: min <= position <= max.
struct Progress {
    std::uint32_t position = 0;
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    bool operator==(const Progress&) const = default;
};
// The button panel: hidden, or shown with whether the Update and the Exit button can be clicked. A
// hidden panel has no button that can be clicked.
struct Buttons {
    bool update = false;
    bool exit = false;
    bool shown = true;
    bool operator==(const Buttons&) const = default;
};
// A message box; the child waits for the answer to `question` (WindowRequests.h).
struct MessageBox {
    QuestionId question = QuestionId::Notice;
    MessageBoxRequest box;
    bool operator==(const MessageBox&) const = default;
};
// The child is done; the window ends with this status as its own.
struct End {
    std::uint8_t status = 0;
    bool operator==(const End&) const = default;
};

using ChildMessage = std::variant<Ready, DriveListCleared, DriveEntry, DriveListShown, DriveSelected, FieldText,
                                  Progress, Buttons, MessageBox, End>;

// The line for `message`, without its '\n'. Texts longer than MaxTextBytes are cut there; a
// progress position outside its range is brought to its nearer end; a hidden panel's buttons are off.
std::string encodeMessage(const ChildMessage& message);
// The message a line (without its '\n') holds; nothing when it is not exactly one message of the
// protocol. Texts come back as sent: the window passes them through displayableText to show them.
std::optional<ChildMessage> decodeMessage(std::string_view line);

}  // namespace tindra::remote
