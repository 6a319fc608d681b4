// How an update run ends before it has done all it set out to do: a value that the step which
// finds the reason returns, and that one handler in the run carries out.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/Ui.h"
#include "text/MessageBoxes.h"
#include "text/Messages.h"

namespace tindra {

// The exit statuses a stop can set: 0 for a refusal (the drive's identity, the user's answer),
// 1 when an error left the drive not updated, 5 when committing or saving the uploaded image
// failed or the drive came back with another revision, so its firmware is in doubt.
inline constexpr std::int8_t ErrorLevelFailed = 1;
inline constexpr std::int8_t ErrorLevelCommitFailed = 5;

enum class StopKind : std::uint8_t { Refusal, Failure, FirmwareInDoubt };

// Whether the window's close box comes back with the stop's message. During the scan it was
// never taken away, so it is left as it is.
enum class CloseBox { StaysRemoved, PutBack };

struct RunStop {
    // None for a No answer: the run ends without a word.
    std::optional<MessageBoxRequest> message;
    StopKind kind = StopKind::Refusal;
    CloseBox closeBox = CloseBox::PutBack;
};

// What a stop makes of the exit status (never lowered by a later stop).
inline std::int8_t exitLevelOf(StopKind kind) {
    switch (kind) {
        case StopKind::Refusal: return 0;
        case StopKind::Failure: return ErrorLevelFailed;
        case StopKind::FirmwareInDoubt: return ErrorLevelCommitFailed;
    }
    return ErrorLevelFailed;
}

inline RunStop refusalStop(std::optional<MessageBoxRequest> message, CloseBox closeBox) {
    return {std::move(message), StopKind::Refusal, closeBox};
}
inline RunStop failureStop(MessageBoxRequest message, CloseBox closeBox) {
    return {std::move(message), StopKind::Failure, closeBox};
}
inline RunStop inDoubtStop(MessageBoxRequest message, CloseBox closeBox) {
    return {std::move(message), StopKind::FirmwareInDoubt, closeBox};
}
// "Error 911!": the drive was not updated.
inline RunStop error911Stop() { return failureStop(plainMessage(MessageError911), CloseBox::PutBack); }
// "Error 972!!!": the commit failed, so the drive's firmware is in doubt.
inline RunStop error972Stop() { return inDoubtStop(plainMessage(MessageError972), CloseBox::PutBack); }

// What a step of the run hands back: nothing when the run goes on.
using StepStop = std::optional<RunStop>;

}  // namespace tindra
