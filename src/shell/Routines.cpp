#include "shell/Routines.h"

#include <cstring>

#include "Program.h"
#include "text/MessageBoxes.h"
#include "text/Messages.h"
#include "update/DriveGuard.h"
#include "update/UpdateRecord.h"

namespace tindra {

void quitApplication(Program& program) {
    program.shell.Terminated = true;
    program.ui.terminate();
    program.drive.AspiLibrary.reset();
}

void lockCloseButton(Program& program) {
    BorderIcons icons = program.Form1->borderIcons;
    icons.systemMenu = false;
    program.Form1->setBorderIcons(icons);
}

void unlockCloseButton(Program& program) {
    BorderIcons icons = program.Form1->borderIcons;
    icons.systemMenu = true;
    program.Form1->setBorderIcons(icons);
}

void recordFailure(Program& program) {
    std::int8_t& level = program.shell.ErrorLevel;
    if (level < ErrorLevelFailed) level = ErrorLevelFailed;
}

void fatalStop(Program& program, const std::optional<MessageBoxRequest>& message, CloseBox closeBox) {
    // The drive goes back to the system before the box waits for the user.
    releaseHeldDrive(program);
    // On the disk before the box waits for the user, who may switch the machine off meanwhile.
    recordUpdateStop(program, message ? message->text : std::string());
    if (message) program.ui.showMessage(*message);
    if (closeBox == CloseBox::PutBack) unlockCloseButton(program);
    quitApplication(program);
}

void failureStop(Program& program, const MessageBoxRequest& message, CloseBox closeBox) {
    recordFailure(program);
    fatalStop(program, message, closeBox);
}

void fatalError911(Program& program) {
    failureStop(program, plainMessage(MessageError911), CloseBox::PutBack);
}

void fatalError972(Program& program) {
    program.shell.ErrorLevel = ErrorLevelCommitFailed;
    failureStop(program, plainMessage(MessageError972), CloseBox::PutBack);
}

void sleepWithMessages(Program& program, std::int32_t milliseconds) {
    // A negative count is no wait at all (it would otherwise become a sleep of some 49 days).
    if (milliseconds <= 0) return;
    while (milliseconds > 1000) {
        program.system.sleep(1000);
        milliseconds -= 1000;
        program.ui.processMessages();
    }
    program.system.sleep(static_cast<std::uint32_t>(milliseconds));
}

bool copyBlock(std::span<const std::uint8_t> source, std::int32_t offset, std::uint32_t length,
               std::span<std::uint8_t> destination) {
    if (offset < 0) return false;
    const auto start = static_cast<std::size_t>(offset);
    if (start > source.size() || length > source.size() - start) return false;
    if (destination.empty() || length > destination.size() - 1) return false;
    if (length > 0) std::memcpy(destination.data(), source.data() + start, length);
    destination[length] = 0;
    return true;
}

}  // namespace tindra
