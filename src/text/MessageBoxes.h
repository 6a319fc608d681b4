// The three kinds of message box the program shows, spelled once.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/Ui.h"
#include "text/Messages.h"

namespace tindra {

// No caption of its own (the system's default caption shows), no icon, an OK button.
inline MessageBoxRequest plainMessage(const std::string& text) {
    return {text, std::nullopt, MessageIcon::None, MessageButtons::Ok};
}

// The caption "Tindra", the information icon and an OK button.
inline MessageBoxRequest notice(const std::string& text) {
    return {text, MessageCaption, MessageIcon::Information, MessageButtons::Ok};
}

// The caption "Tindra", the information icon and the buttons Yes and No.
inline MessageBoxRequest question(const std::string& text) {
    return {text, MessageCaption, MessageIcon::Information, MessageButtons::YesNo};
}

// `text` with %1, %2, ... replaced by the values in their order.
inline std::string fillIn(std::string text, std::initializer_list<std::string> values) {
    char number = '1';
    for (const std::string& value : values) {
        const std::string mark = std::string("%") + number++;
        const auto at = text.find(mark);
        if (at != std::string::npos) text.replace(at, mark.size(), value);
    }
    return text;
}

}  // namespace tindra
