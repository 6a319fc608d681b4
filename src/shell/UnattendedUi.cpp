#include "shell/UnattendedUi.h"

#include <cstring>

#include "Program.h"
#include "text/Messages.h"
#include "shell/TForm1.h"
#include "text/PrintableText.h"

namespace tindra {

MessageAnswer UnattendedUi::showMessage(const MessageBoxRequest& request) {
    keep(request.text);
    // The run's rules answer its questions by their identifier; this box only reports one, and a
    // question that reached it by another way is declined: nothing is done that nobody agreed to.
    return request.buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::No;
}

void UnattendedUi::controlChanged(ControlId id) {
    if (form_ == nullptr || (id != ControlId::ProgressBar1 && id != ControlId::StatusBar1)) return;
    if (!progressShown_) progressShown_ = system_.errorConsoleIsTerminal();
    if (!*progressShown_) return;
    const auto& bar = form_->ProgressBar1;
    if (const auto line = progress_.next(form_->StatusBar1Text, bar.min, bar.max, bar.position)) {
        system_.writeErrorConsole("tindra: " + *line + "\n");
    }
}

void UnattendedUi::showException(const std::string& text) { keep(text); }

void UnattendedUi::keep(const std::string& text) {
    system_.writeErrorConsole("tindra: " + printableLines(text) + "\n");
    if (program_ == nullptr) return;
    program_->shell.ShownMessages.push_back(text);
    // A message of the run belongs to the drive under update.
    DriveReport& report = program_->update.Reports[program_->drive.CurrentDrive % DeviceTableSize];
    if (report.outcome == DriveOutcome::Started) report.message += (report.message.empty() ? "" : "\n") + text;
}

}  // namespace tindra
