// The pieces of the update run that the upload procedures share: the reload wait and the stop that
// ends the run.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/Ui.h"

namespace tindra {

struct Program;

// How long the TEST UNIT READY loop of the reload wait may go on, by the System clock. A drive that
// keeps answering UNIT ATTENTION (or keeps the sense bytes of one) would otherwise hold the run,
// with the close box gone, for ever.
inline constexpr std::uint64_t ReloadWaitLimitMs = 120000;

enum class CloseBox { StaysRemoved, PutBack };

// Ends the update run and the program: shows `message` (none for a No answer), puts the close box
// back when asked, and calls quitApplication. The caller returns at once and sends nothing more.
// A refusal: the drive's identity or the user's answer; ErrorLevel stays as it is.
void fatalStop(Program& program, const std::optional<MessageBoxRequest>& message, CloseBox closeBox);
// A failure: the same stop after an error that left the drive not updated, so the program exits
// with 1 (or the 5 that a failed commit or save set before).
void failureStop(Program& program, const MessageBoxRequest& message, CloseBox closeBox);

// A message box with no caption of its own, no icon and an OK button.
MessageBoxRequest plainMessage(const char* text);
// A notice with the caption "Tindra", the information icon and an OK button.
MessageBoxRequest notice(const char* text);

// Waits for the drive to come back after an upload. False when it did not within the limit: the run
// has then been stopped ("Flash may error, ...") and the caller returns at once.
bool waitForReload(Program& program);

}  // namespace tindra
