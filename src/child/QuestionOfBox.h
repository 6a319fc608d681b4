// Which of the protocol's questions a message box of the engine is. The one place that knows the
// boxes by the message they come from; once the engine asks by identifier, it goes.
#pragma once

#include <optional>

#include "platform/Ui.h"
#include "remote/Protocol.h"

namespace tindra::child {

// Every box with only OK is a notice; a Yes/No box is one of the known questions, or nothing when
// the engine asks one the protocol does not know.
std::optional<remote::QuestionId> questionOfBox(const MessageBoxRequest& box);

}  // namespace tindra::child
