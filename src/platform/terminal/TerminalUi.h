// The Ui in a terminal, for machines without a display. The window is drawn as text and redrawn
// in place when the output is a terminal; otherwise every change is written as one line, so a
// transcript reads top to bottom. Input is read line by line: commands for the window, answers
// for message boxes. The end of input closes the window and answers OK or No, so it never hangs.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "platform/Ui.h"
#include "platform/posix/DescriptorWatch.h"
#include "platform/posix/InstanceChannel.h"
#include "platform/terminal/ErrorStreamCapture.h"
#include "platform/terminal/LineInput.h"

namespace tindra::terminal {

class TerminalUi : public Ui, public posix::DescriptorWatch {
public:
    TerminalUi(posix::InstanceChannel& instances, int inputFd, std::FILE* output, bool redrawInPlace);
    TerminalUi(const TerminalUi&) = delete;
    TerminalUi& operator=(const TerminalUi&) = delete;
    ~TerminalUi() override;

    void setApplicationTitle(const std::string& title) override;
    void attachMainWindow(TForm1& form) override { form_ = &form; }
    void controlChanged(ControlId id) override;
    void setFocus(ControlId id) override;
    MessageAnswer showMessage(const MessageBoxRequest& request) override;
    void processMessages() override;
    void runMessageLoop() override;
    void terminate() override { terminated_ = true; }
    void showException(const std::string& text) override;
    void watchDescriptor(int fd, std::function<void()> readable) override {
        watchedFd_ = fd;
        watched_ = std::move(readable);
    }
    void takeCommandsWhile(std::function<bool()> welcome) override { commandsWelcome_ = std::move(welcome); }

    // The standard error as it is taken from the terminal, shown between drawings of the window.
    void showErrorsFrom(ErrorStreamCapture& capture) { errors_ = &capture; }

private:
    enum class InputEvent { Line, EndOfInput, Interrupt, Raise, Resize, Watched };
    enum class Typed { Taken, Waits };

    // The next event; with Typed::Waits a typed line (or the end of input) stays where it is.
    InputEvent nextInput(std::string& line, Typed typed = Typed::Taken);
    void handleCommand(const std::string& line);
    void handleRaise();
    void closeWindow();
    void showHelp();
    std::string commandPrompt() const;

    void write(const std::string& text);
    // Reads the terminal's width again (at the start and after it changed).
    void readWidth();
    // The window after the terminal changed its size: laid out anew below the old drawing, whose
    // lines the terminal may have rewrapped in its own way.
    void redrawAfterResize();
    // Text below the window, which the next drawing leaves in place.
    void note(const std::string& text);
    // Draws the whole window: in place over the previous drawing, or below what was written since.
    void drawWindow();
    // Anything written from now on stands below the window; the next drawing starts a new one.
    void leaveWindow() { linesDrawn_ = 0; }
    // Writes below the window whatever was written to the standard error since the last look.
    void showCapturedErrors();

    posix::InstanceChannel& instances_;
    LineInput input_;
    std::FILE* output_;
    bool redrawInPlace_;
    bool inputIsTerminal_;
    // Columns a line may take on screen; 0 for a transcript, whose lines stay whole. One column
    // is kept free, so no terminal wraps a line that fills the last one.
    std::size_t width_ = 0;
    TForm1* form_ = nullptr;
    ErrorStreamCapture* errors_ = nullptr;
    int watchedFd_ = -1;
    std::function<void()> watched_;
    // Whether the window's commands are taken now; none: always.
    std::function<bool()> commandsWelcome_;
    // Writes so far, so the loop can tell whether a watched descriptor's handler drew anything.
    std::size_t writes_ = 0;
    bool shown_ = false;
    bool terminated_ = false;
    // Screen lines of the current drawing, prompt line included, that a redraw goes back over.
    int linesDrawn_ = 0;
    // The last line written for each control, so a transcript repeats nothing.
    std::map<ControlId, std::string> lastLines_;
};


}  // namespace tindra::terminal
