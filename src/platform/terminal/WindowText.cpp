/*
 * Renders the form as terminal text. windowLines gives the whole window as lines fitted to a
 * width, and controlLine gives one control's state as a single transcript line. Both read the same
 * TForm1 fields through driveEntry and progressLine, and progressText draws the bar with its
 * counts.
 */
#include "platform/terminal/WindowText.h"

#include <algorithm>

#include "platform/terminal/TextLayout.h"
#include "shell/FormDesign.h"
#include "shell/TForm1.h"

namespace tindra::terminal {

namespace {

constexpr int ProgressCells = 30;
constexpr int NarrowestProgressCells = 10;
// The title bar's rule as drawn when there is room for it.
constexpr std::size_t TitleRuleEnd = 52;

std::string buttonText(const char* name, bool enabled) {
    return enabled ? std::string("[ ") + name + " ]" : std::string("( ") + name + ", disabled )";
}

std::string titleLine(const TForm1& form, std::size_t width) {
    // The minimise box is always there; the close box comes and goes with the system menu.
    const std::string boxes = form.borderIcons.systemMenu ? "[_][x]" : "[_]";
    // The rule is 52 minus the caption's length, and at least 4. For the caption "Flash" (5) it is
    // 47, so with "[_][x]" the line is 2+5+1+47+1+6 = 62 characters.
    std::size_t rule = TitleRuleEnd > form.Caption.size() + 4 ? TitleRuleEnd - form.Caption.size() : 4;
    const std::size_t fixed = 2 + form.Caption.size() + 1 + 1 + boxes.size();
    // Past the width, the rule shrinks to fill the width exactly, down to one '='. With width 40
    // and "Flash", fixed is 2+5+1+1+6 = 15, so the rule becomes 25 and the line takes 40 columns.
    if (width > 0 && fixed + rule > width) rule = width > fixed + 1 ? width - fixed : 1;
    return "==" + form.Caption + " " + std::string(rule, '=') + " " + boxes;
}

std::string driveEntry(const TForm1& form, std::size_t position) {
    // Only the entry whose position equals itemIndex is starred. Entries are numbered from 1, as
    // the drive commands are typed.
    const bool selected = static_cast<int>(position) == form.cbDrv.itemIndex;
    return std::string(selected ? " * " : "   ") + std::to_string(position + 1) + ") " + form.cbDrv.items[position];
}

std::string progressLine(const TForm1& form, std::size_t width = 0) {
    const auto& bar = form.ProgressBar1;
    const std::string label = std::string("Progress ") + (bar.enabled ? "" : "(disabled) ");
    int cells = ProgressCells;
    if (width > 0) {
        // The bar gives way first, down to a size that still shows movement.
        const std::size_t counts = 2 + std::to_string(bar.position).size() + 1 + std::to_string(bar.max).size() + 2;
        // With width 40, enabled, position 5 of 100: label 9, counts 2+1+1+3+2 = 9, room 40-1-18 =
        // 21 cells. With width 60 the room of 41 is clamped to 30.
        const long long room = static_cast<long long>(width) - 1 - static_cast<long long>(label.size() + counts);
        cells = static_cast<int>(std::clamp<long long>(room, NarrowestProgressCells, ProgressCells));
    }
    return label + progressText(bar.min, bar.max, bar.position, cells);
}

}  // namespace

std::string rawControlLine(const TForm1& form, ControlId id);

std::string progressText(int min, int max, int position, int width) {
    const long long span = static_cast<long long>(max) - min;
    long long filled = 0;
    // With min 0, max 200, position 50, width 30, filled is 50*30/200 = 7, so 7 '#' and 23 '.'. A
    // span of zero or less leaves it empty; out-of-range positions clamp to the bar's ends.
    if (span > 0) filled = (static_cast<long long>(position) - min) * width / span;
    filled = std::clamp<long long>(filled, 0, width);
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(width - filled), '.') + "] " + std::to_string(position) + "/" +
           std::to_string(max);
}

std::vector<std::string> windowLines(const TForm1& form, std::size_t width) {
    std::vector<std::string> lines;
    lines.push_back(titleLine(form, width));
    if (form.cbDrv.visible) {
        lines.push_back(" Drives:");
        for (std::size_t position = 0; position < form.cbDrv.items.size(); ++position) {
            lines.push_back(driveEntry(form, position));
        }
        if (form.cbDrv.items.empty()) lines.push_back("   (none)");
    }
    lines.push_back(std::string(" Update F/W to  ") + form.eUpdateText);
    if (form.pCtrlVisible) {
        const std::string update = " " + buttonText("Update", form.bbFlashEnabled);
        const std::string exit = buttonText("Exit", form.btnExitEnabled);
        // Side by side as in the window; one below the other when the terminal is too narrow.
        if (width == 0 || update.size() + 4 + exit.size() <= width) {
            lines.push_back(update + "    " + exit);
        } else {
            lines.push_back(update);
            lines.push_back(" " + exit);
        }
    } else {
        lines.push_back(" >> " + form.Panel1.caption);
    }
    lines.push_back(" " + progressLine(form, width));
    lines.push_back(" Status: " + form.StatusBar1Text);
    std::vector<std::string> fitted;
    for (const auto& line : lines) {
        // Each line goes through printableAscii before it is wrapped, and pieces after the first
        // start with three blanks. With width 0 a line stays whole.
        for (auto& piece : wrapLine(printableAscii(line), width, "   ")) fitted.push_back(std::move(piece));
    }
    return fitted;
}

std::string controlLine(const TForm1& form, ControlId id) {
    return printableAscii(rawControlLine(form, id));
}

std::string rawControlLine(const TForm1& form, ControlId id) {
    switch (id) {
        case ControlId::Form:
            return "Window:" + form.Caption + (form.borderIcons.systemMenu ? " (close box shown)" : " (close box removed)");
        case ControlId::Label2:
            // An empty line is one controlChanged never writes.
            return {};
        case ControlId::Panel1:
            return "Message area: " + form.Panel1.caption;
        case ControlId::cbDrv: {
            if (!form.cbDrv.visible) return "Drive list: hidden";
            std::string line = "Drive list:";
            for (std::size_t position = 0; position < form.cbDrv.items.size(); ++position) {
                line += (position == 0 ? "" : " |") + driveEntry(form, position);
            }
            return line;
        }
        case ControlId::pCtrl:
            return form.pCtrlVisible ? "Buttons: shown" : "Buttons: hidden";
        case ControlId::bbFlash:
            return "Update button: " + std::string(form.bbFlashEnabled ? "enabled" : "disabled");
        case ControlId::btnExit:
            return "Exit button: " + std::string(form.btnExitEnabled ? "enabled" : "disabled");
        case ControlId::eUpdate:
            return "Update F/W to " + form.eUpdateText;
        case ControlId::ProgressBar1:
            // No width here, so a transcript line always gets the full 30-cell bar.
            return progressLine(form);
        case ControlId::StatusBar1:
            return "Status: " + form.StatusBar1Text;
    }
    return {};
}

}  // namespace tindra::terminal
