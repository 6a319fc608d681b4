/*
 * Classifies a box by its buttons first, then by comparing its text with the known message
 * constants.
 */
#include "child/QuestionOfBox.h"

#include "text/Messages.h"

namespace tindra::child {

std::optional<remote::QuestionId> questionOfBox(const MessageBoxRequest& box) {
    using remote::QuestionId;
    // Checked first, so an OK-only box carrying a question's text is still a Notice.
    if (box.buttons == MessageButtons::Ok) return QuestionId::Notice;
    if (box.text == MessageAdministrator) return QuestionId::Administrator;
    if (box.text == MessageOlderImage) return QuestionId::OlderImage;
    if (box.text == MessageSameImage) return QuestionId::SameImage;
    if (box.text == MessageUpdateSuccessful) return QuestionId::Restart;
    return std::nullopt;
}

}  // namespace tindra::child
