#include "platform/terminal/TerminalUi.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/terminal/MessagePrompt.h"
#include "platform/terminal/TextLayout.h"
#include "platform/terminal/WindowText.h"
#include "shell/TForm1.h"

namespace tindra::terminal {

namespace {

// Set by the Ctrl-C handler: a close request, handled where the window handles its events.
// A signal handler can reach nothing else.
volatile sig_atomic_t interruptRequested = 0;

void onInterrupt(int) { interruptRequested = 1; }

struct sigaction previousInterruptAction {};

bool takeInterrupt() {
    if (!interruptRequested) return false;
    interruptRequested = 0;
    return true;
}

// Set when the terminal changed its size; the window is laid out again where it handles events.
volatile sig_atomic_t resized = 0;

void onResize(int) { resized = 1; }

struct sigaction previousResizeAction {};

bool takeResize() {
    if (!resized) return false;
    resized = 0;
    return true;
}

// The number of screen lines `text` takes, up to its last line end or to its end.
int screenLines(const std::string& text) {
    int lines = 0;
    for (const char c : text) lines += c == '\n';
    return text.empty() || text.back() == '\n' ? lines : lines + 1;
}

std::string trimmed(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    std::string word = text.substr(begin, end - begin);
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word;
}

bool isNumber(const std::string& word) {
    if (word.empty() || word.size() > 3) return false;
    for (const char c : word) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace

TerminalUi::TerminalUi(posix::InstanceChannel& instances, int inputFd, std::FILE* output, bool redrawInPlace)
    : instances_(instances),
      input_(inputFd),
      output_(output),
      redrawInPlace_(redrawInPlace),
      inputIsTerminal_(::isatty(inputFd) == 1) {
    // No SA_RESTART: a Ctrl-C or a new size wakes the wait for input, which then handles it.
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previousInterruptAction);
    if (redrawInPlace_) {
        action.sa_handler = onResize;
        ::sigaction(SIGWINCH, &action, &previousResizeAction);
        readWidth();
    }
}

TerminalUi::~TerminalUi() {
    ::sigaction(SIGINT, &previousInterruptAction, nullptr);
    if (redrawInPlace_) ::sigaction(SIGWINCH, &previousResizeAction, nullptr);
}

void TerminalUi::readWidth() {
    // Too narrow a terminal gets the narrowest layout; it wraps that in its own way.
    constexpr int NarrowestLayout = 40;
    const int columns = terminalColumns(::fileno(output_));
    width_ = columns > 0 ? static_cast<std::size_t>(std::max(columns, NarrowestLayout) - 1) : 0;
}

void TerminalUi::redrawAfterResize() {
    readWidth();
    if (!shown_ || linesDrawn_ == 0) return;
    leaveWindow();
    drawWindow();
}

void TerminalUi::write(const std::string& text) {
    ++writes_;
    std::fwrite(text.data(), 1, text.size(), output_);
    std::fflush(output_);
}

void TerminalUi::setApplicationTitle(const std::string& title) {
    // The title names the program in the terminal's own title bar, as it does in a task bar.
    if (redrawInPlace_) write("\x1b]2;" + printableAscii(title) + "\x07");
}

void TerminalUi::showCapturedErrors() {
    if (!errors_) return;
    const std::string text = errors_->take();
    if (text.empty()) return;
    leaveWindow();
    std::string lines;
    for (const auto& line : wrapText(text.ends_with('\n') ? text.substr(0, text.size() - 1) : text, width_)) {
        lines += line + "\n";
    }
    write(lines);
}

void TerminalUi::drawWindow() {
    if (!form_) return;
    showCapturedErrors();
    std::string text;
    if (redrawInPlace_ && linesDrawn_ > 0) {
        // Back to the first line of the previous drawing, then clear everything below.
        text += "\r\x1b[" + std::to_string(linesDrawn_) + "A\x1b[J";
    }
    const auto lines = windowLines(*form_, width_);
    for (const auto& line : lines) text += line + "\n";
    linesDrawn_ = static_cast<int>(lines.size());
    write(text);
}

void TerminalUi::controlChanged(ControlId id) {
    if (!shown_ || !form_) return;
    if (redrawInPlace_) {
        drawWindow();
        return;
    }
    const std::string line = controlLine(*form_, id);
    if (line.empty() || lastLines_[id] == line) return;
    lastLines_[id] = line;
    write(line + "\n");
}

void TerminalUi::setFocus(ControlId) {}

MessageAnswer TerminalUi::showMessage(const MessageBoxRequest& request) {
    showCapturedErrors();
    leaveWindow();
    // What was typed while the box was not there (a key pressed during the update) answers nothing.
    if (inputIsTerminal_) input_.discardTypeAhead();
    if (takeResize()) readWidth();
    write("\n" + messageBoxText(request, width_));
    for (;;) {
        std::string line;
        const InputEvent event = nextInput(line);
        if (event == InputEvent::Raise) continue;  // the box stays in front of the window anyway
        if (event == InputEvent::Resize) {
            readWidth();
            continue;
        }
        if (event == InputEvent::Interrupt) {
            // A box has no close box to take Ctrl-C for: it asks again.
            write("\n" + messageBoxText(request, width_));
            continue;
        }
        MessageAnswer answer;
        if (event == InputEvent::EndOfInput) {
            answer = answerAtEndOfInput(request.buttons);
            write("(end of input) " + answerName(answer) + "\n");
        } else if (auto parsed = parseAnswer(line, request.buttons)) {
            answer = *parsed;
            // From a pipe nothing echoes the answer; the transcript shows it all the same.
            if (!redrawInPlace_) write("> " + printableAscii(line) + "\n");
        } else {
            if (!redrawInPlace_) write("> " + printableAscii(line) + "\n");
            write(acceptedAnswers(request.buttons));
            continue;
        }
        if (shown_ && redrawInPlace_) drawWindow();
        return answer;
    }
}

void TerminalUi::processMessages() {
    // Input lines are not read here: they belong to the message boxes still to come.
    if (instances_.takeRaiseRequests()) handleRaise();
    if (takeInterrupt()) closeWindow();
    if (takeResize()) redrawAfterResize();
}

void TerminalUi::runMessageLoop() {
    if (terminated_ || !form_) return;
    shown_ = true;
    leaveWindow();
    drawWindow();
    bool promptNeeded = true;
    while (!terminated_) {
        if (promptNeeded) {
            const std::string prompt = commandPrompt();
            write(prompt);
            // The answer's line end moves below the prompt, so its last line counts as well.
            if (redrawInPlace_) linesDrawn_ += screenLines(prompt);
        }
        promptNeeded = true;
        const std::size_t writesBefore = writes_;
        std::string line;
        const bool commandsWelcome = !commandsWelcome_ || commandsWelcome_();
        switch (nextInput(line, commandsWelcome ? Typed::Taken : Typed::Waits)) {
            case InputEvent::Watched:
                // The prompt stands as it was unless the handler wrote something below it.
                promptNeeded = !terminated_ && writes_ != writesBefore;
                if (promptNeeded && !redrawInPlace_) write("\n");
                break;
            case InputEvent::Resize:
                // Below the prompt, then the window anew; the loop asks again.
                write("\n");
                ++linesDrawn_;
                redrawAfterResize();
                break;
            case InputEvent::Line:
                if (!redrawInPlace_) write("> " + printableAscii(line) + "\n");
                handleCommand(line);
                break;
            case InputEvent::EndOfInput:
                write(redrawInPlace_ ? "\n" : "(end of input) close\n");
                closeWindow();
                // The window cannot be kept open without anyone to answer it.
                terminated_ = true;
                break;
            case InputEvent::Interrupt:
                write("\n");
                closeWindow();
                break;
            case InputEvent::Raise:
                handleRaise();
                break;
        }
    }
}

void TerminalUi::showException(const std::string& text) {
    leaveWindow();
    write("\n--- Exception ---\n" + printableLines(text) + "\n");
}

TerminalUi::InputEvent TerminalUi::nextInput(std::string& line, Typed typed) {
    const bool taken = typed == Typed::Taken;
    for (;;) {
        if (taken) {
            if (auto next = input_.takeLine()) {
                line = *next;
                return InputEvent::Line;
            }
            if (input_.ended()) return InputEvent::EndOfInput;
        }
        if (takeInterrupt()) return InputEvent::Interrupt;
        if (takeResize()) return InputEvent::Resize;
        // A descriptor of -1 is not polled: typed input that waits is left in the pipe.
        pollfd watched[3] = {{taken && !input_.ended() ? input_.fd() : -1, POLLIN, 0},
                             {instances_.listeningSocket(), POLLIN, 0},
                             {watchedFd_, POLLIN, 0}};
        const int ready = ::poll(watched, watchedFd_ >= 0 ? 3 : 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return InputEvent::EndOfInput;
        }
        if (watchedFd_ >= 0 && (watched[2].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
            if (watched_) watched_();
            return InputEvent::Watched;
        }
        if ((watched[1].revents & POLLIN) && instances_.takeRaiseRequests()) return InputEvent::Raise;
        if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) input_.fill();
    }
}

std::string TerminalUi::commandPrompt() const {
    std::string prompt = "Command (";
    if (form_->cbDrv.visible && !form_->cbDrv.items.empty()) {
        prompt += "1-" + std::to_string(form_->cbDrv.items.size()) + " pick a drive, ";
    }
    if (form_->pCtrlVisible) prompt += "u Update, x Exit, ";
    prompt += "c close the window, ? help): ";
    if (!redrawInPlace_) return prompt + "\n";
    // Broken where the terminal would break it anyway, so the lines it takes are known.
    prompt.pop_back();
    std::string wrapped;
    for (const auto& piece : wrapLine(prompt, width_ > 0 ? width_ - 1 : 0)) wrapped += (wrapped.empty() ? "" : "\n") + piece;
    return wrapped + " ";
}

void TerminalUi::handleCommand(const std::string& line) {
    const std::string word = trimmed(line);
    TForm1& form = *form_;
    if (word.empty()) {
        // Enter alone shows the window again.
        if (!redrawInPlace_) {
            for (const auto& windowLine : windowLines(form)) write(windowLine + "\n");
        }
    } else if (isNumber(word)) {
        const int position = std::atoi(word.c_str()) - 1;
        if (!form.cbDrv.visible) {
            note("The drive list is not shown.\n");
        } else if (position < 0 || position >= static_cast<int>(form.cbDrv.items.size())) {
            note("There is no drive " + word + " in the list.\n");
        } else {
            form.cbDrvChange(position);
            if (!redrawInPlace_) write(controlLine(form, ControlId::cbDrv) + "\n");
        }
    } else if (word == "u" || word == "update") {
        if (!form.pCtrlVisible) {
            note("The Update button is not shown.\n");
        } else if (!form.bbFlashEnabled) {
            note("The Update button is disabled.\n");
        } else {
            form.bbFlashClick();
        }
    } else if (word == "x" || word == "exit") {
        if (!form.pCtrlVisible) {
            note("The Exit button is not shown.\n");
        } else if (!form.btnExitEnabled) {
            note("The Exit button is disabled.\n");
        } else {
            form.btnExitClick();
        }
    } else if (word == "c" || word == "close") {
        closeWindow();
    } else if (word == "r" || word == "revision") {
        // A click on the revision field.
        form.eUpdateClick();
    } else if (word == "?" || word == "help") {
        showHelp();
    } else {
        note("Unknown command \"" + line + "\"; ? shows the commands.\n");
    }
    // The window after the command: over the previous drawing when nothing else was written since.
    if (redrawInPlace_ && !terminated_) drawWindow();
}

void TerminalUi::handleRaise() {
    // A second start asked for this window: show it again below whatever is on screen.
    leaveWindow();
    write("\n(The program was started again: this is its window.)\n");
    if (shown_) drawWindow();
}

void TerminalUi::closeWindow() {
    if (!form_) return;
    if (!form_->FormClose()) {
        leaveWindow();
        write("\nThe window cannot be closed while the update runs.\n");
    }
}

void TerminalUi::note(const std::string& text) {
    leaveWindow();
    std::string lines;
    for (const auto& line : wrapText(text.substr(0, text.size() - (text.ends_with('\n') ? 1 : 0)), width_, "  ")) {
        lines += line + "\n";
    }
    write(lines);
}

void TerminalUi::showHelp() {
    note(
        "  1, 2, ...  pick that drive in the list\n"
        "  u          click Update\n"
        "  x          click Exit\n"
        "  c          close the window (as its close box; also Ctrl-C or the end of input)\n"
        "  Enter      show the window again\n");
}

}  // namespace tindra::terminal
