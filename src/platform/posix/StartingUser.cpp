#include "platform/posix/StartingUser.h"

#include <charconv>

namespace tindra::posix {

namespace {

std::optional<uid_t> parsedUid(const std::string& text) {
    uid_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

StartingUser startingUser(const StartFacts& facts) {
    if (facts.realUser != 0 || !facts.sudoUid) return {facts.realUser, false};
    const std::optional<uid_t> claimed = parsedUid(*facts.sudoUid);
    // The user ran the outermost sudo of the chain: the kernel keeps that user as its real user.
    // Anything else (a shell of root's, sudo started by root, a chain too long to read) leaves
    // the claim unconfirmed.
    const AncestorFacts* outermost = nullptr;
    for (const AncestorFacts& ancestor : facts.ancestors) {
        if (!ancestor.isSystemSudo) break;
        outermost = &ancestor;
    }
    const bool chainEnds = facts.ancestors.size() > 0 && !facts.ancestors.back().isSystemSudo;
    if (claimed && outermost != nullptr && chainEnds && outermost->realUser == *claimed) return {*claimed, false};
    return {0, !(claimed && *claimed == 0)};
}

}  // namespace tindra::posix
