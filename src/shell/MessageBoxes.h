// The three kinds of message box the program shows, spelled once.
#pragma once

#include "platform/Ui.h"
#include "shell/Messages.h"

namespace tindra {

// No caption of its own (the system's default caption shows), no icon, an OK button.
inline MessageBoxRequest plainMessage(const char* text) {
    return {text, std::nullopt, MessageIcon::None, MessageButtons::Ok};
}

// The caption "Tindra", the information icon and an OK button.
inline MessageBoxRequest notice(const char* text) {
    return {text, MessageCaption, MessageIcon::Information, MessageButtons::Ok};
}

// The caption "Tindra", the information icon and the buttons Yes and No.
inline MessageBoxRequest question(const char* text) {
    return {text, MessageCaption, MessageIcon::Information, MessageButtons::YesNo};
}

}  // namespace tindra
