/*
 * Makes the per-drive judgments from INQUIRY data, the image's rules and the configuration page
 * letter. Each returns a Decision, and a refusal carries both a report reason and a message box
 * text. identityIn extracts the product and revision from TransferBuffer, and identityRules
 * gathers what they are compared with. judgeIdentity combines the two and hands the version
 * comparison to versionPlan. unattendedExitStatus reads the per-drive reports afterwards to raise
 * the exit status.
 */
#include "update/DriveDecisions.h"

#include <algorithm>

#include "Program.h"
#include "text/MessageBoxes.h"
#include "text/Messages.h"
#include "update/DriveIdentity.h"
#include "update/ModelLists.h"

namespace tindra {

namespace {

constexpr std::size_t InquiryProductOffset = 16;
constexpr std::size_t InquiryProductLength = 16;

Decision refusal(std::string reason, std::string message) {
    return {DrivePlan::Refuse, std::move(reason), std::move(message)};
}

// The byte is compared as a char, so it matches O, S or P in either case and nothing else.
bool acceptedPageLetter(std::uint8_t letter) {
    constexpr char accepted[] = {'O', 'o', 'S', 's', 'P', 'p'};
    return std::find(std::begin(accepted), std::end(accepted), static_cast<char>(letter)) != std::end(accepted);
}

// The plan said the drive would be written to.
bool plannedWrite(DrivePlan plan) { return plan == DrivePlan::Update || plan == DrivePlan::FlashWithoutChecks; }

}  // namespace

InquiredIdentity identityIn(std::span<const std::uint8_t> transferBuffer) {
    InquiredIdentity identity;
    const auto product = transferBuffer.subspan(InquiryProductOffset, InquiryProductLength);
    identity.product.assign(product.begin(), product.end());
    std::copy_n(transferBuffer.begin() + InquiryRevisionOffset, identity.revision.size(), identity.revision.begin());
    return identity;
}

IdentityRules identityRules(const Program& program, std::uint8_t drive) {
    const UpdateState& update = program.update;
    // Taking drive % DeviceTableSize keeps any index inside the per-drive tables.
    return {update.ImageRevisionLetters, update.PlannedImageVersion[drive % DeviceTableSize],
            targetModel(program.package)};
}

Decision judgeIdentity(const IdentityRules& rules, bool bootState, const std::optional<InquiredIdentity>& identity) {
    if (!identity) return refusal(ReasonNoInquiry, MessageIdentityUnanswered);
    if (bootState) {
        const std::string named = listedModelNamedBy(identity->product);
        if (!named.empty() && named != rules.targetModel) {
            return refusal("the drive in boot state names another model (" + named + ")",
                           fillIn(MessageBootStateOtherModel, {named, rules.targetModel}));
        }
        return {DrivePlan::FlashWithoutChecks, {}, {}};
    }
    const auto& revision = identity->revision;
    // Only the first revision letter decides the line here and the second goes to versionPlan, so
    // drive letters AB against image letters AC still pass this check.
    if (!isFirstLetterExempt(rules.targetModel) && rules.imageLetters[0] != revision[0]) {
        return refusal(ReasonOtherLine, MessageLineMismatch);
    }
    // Two ASCII digits become a number: digits '1' and '5' give 1*10+5 = 15, truncated to 8 bits.
    const auto driveVersion = static_cast<std::uint8_t>((revision[2] - 0x30) * 10 + (revision[3] - 0x30));
    return {versionPlan(rules.imageLetters[1], revision[1], rules.imageVersion, driveVersion), {}, {}};
}

Decision judgePageLetter(const FirmwareSlot& slot, std::uint8_t letter) {
    // A default Decision plans Update and is not refused, so returning it means the letter passes.
    if (slot.pageLetter != 0 || acceptedPageLetter(letter)) return {};
    return refusal(ReasonPageLetter, MessagePageLetterMismatch);
}

int unattendedExitStatus(const Program& program, int errorLevel) {
    const std::uint8_t drives = std::min<std::uint8_t>(program.drive.DeviceCount, DeviceTableSize);
    for (std::uint8_t index = 0; index < drives; ++index) {
        const DriveReport& report = program.update.Reports[index];
        if (plannedWrite(report.plan) && report.outcome != DriveOutcome::Updated) {
            // max keeps any higher error level already set and still guarantees at least 1.
            return std::max(errorLevel, 1);
        }
    }
    return errorLevel;
}

}  // namespace tindra
