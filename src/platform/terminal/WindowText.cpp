#include "platform/terminal/WindowText.h"

#include <algorithm>

#include "shell/FormDesign.h"
#include "shell/TForm1.h"

namespace tindra::terminal {

namespace {

constexpr int ProgressCells = 30;

std::string buttonText(const char* name, bool enabled) {
    return enabled ? std::string("[ ") + name + " ]" : std::string("( ") + name + ", disabled )";
}

std::string titleLine(const TForm1& form) {
    // The minimise box is always there; the close box comes and goes with the system menu.
    const std::string boxes = form.borderIcons.systemMenu ? "[_][x]" : "[_]";
    return "==" + form.Caption + " " + std::string(std::max<std::size_t>(4, 52 - form.Caption.size()), '=') + " " +
           boxes;
}

std::string driveEntry(const TForm1& form, std::size_t position) {
    const bool selected = static_cast<int>(position) == form.cbDrv.itemIndex;
    return std::string(selected ? " * " : "   ") + std::to_string(position + 1) + ") " + form.cbDrv.items[position];
}

std::string progressLine(const TForm1& form) {
    const auto& bar = form.ProgressBar1;
    return std::string("Progress ") + (bar.enabled ? "" : "(disabled) ") +
           progressText(bar.min, bar.max, bar.position, ProgressCells);
}

}  // namespace

std::string progressText(int min, int max, int position, int width) {
    const long long span = static_cast<long long>(max) - min;
    long long filled = 0;
    if (span > 0) filled = (static_cast<long long>(position) - min) * width / span;
    filled = std::clamp<long long>(filled, 0, width);
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(width - filled), '.') + "] " + std::to_string(position) + "/" +
           std::to_string(max);
}

std::vector<std::string> windowLines(const TForm1& form) {
    std::vector<std::string> lines;
    lines.push_back(titleLine(form));
    if (form.cbDrv.visible) {
        lines.push_back(" Drives:");
        for (std::size_t position = 0; position < form.cbDrv.items.size(); ++position) {
            lines.push_back(driveEntry(form, position));
        }
        if (form.cbDrv.items.empty()) lines.push_back("   (none)");
    }
    lines.push_back(std::string(" Update F/W to  ") + form.eUpdateText);
    if (form.pCtrlVisible) {
        lines.push_back(" " + buttonText("Update", form.bbFlashEnabled) + "    " + buttonText("Exit", form.btnExitEnabled));
    } else {
        lines.push_back(" >> " + form.Panel1.caption);
    }
    lines.push_back(" " + progressLine(form));
    lines.push_back(" Status: " + form.StatusBar1Text);
    return lines;
}

std::string controlLine(const TForm1& form, ControlId id) {
    switch (id) {
        case ControlId::Form:
            return "Window:" + form.Caption + (form.borderIcons.systemMenu ? " (close box shown)" : " (close box removed)");
        case ControlId::Label2:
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
            return progressLine(form);
        case ControlId::StatusBar1:
            return "Status: " + form.StatusBar1Text;
    }
    return {};
}

}  // namespace tindra::terminal
