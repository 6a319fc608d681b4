// The main window's design values: geometry, fonts, texts and tab order of every control.
// The window model starts from them and every real window builds itself from this table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/Ui.h"
#include "text/WindowTexts.h"

namespace tindra {

inline constexpr char ApplicationTitle[] = "Norlo Pelkado";
inline constexpr int FormClientWidth = 384;
inline constexpr int FormClientHeight = 167;
inline constexpr char FormFontName[] = "Verdana";
inline constexpr int FormFontHeight = 11;
inline constexpr int DriveListItemHeight = 13;
inline constexpr int ProgressDesignMax = 100;

enum class ControlKind : std::uint8_t { Label, Panel, DropDownList, Button, ReadOnlyEdit, ProgressBar, StatusBar };

struct ControlDesign {
    ControlId id;
    const char* name;
    ControlKind kind;
    // Positions are relative to the client area, or to pCtrl for the two buttons.
    std::optional<ControlId> parent;
    int x, y, width, height;
    int fontHeight;
    bool bold;
    // Tab order within the parent; none for a control that is no tab stop.
    std::optional<int> tabOrder;
    const char* text;
};

// Back to front: later controls lie on top of earlier ones.
inline constexpr std::array<ControlDesign, 9> FormControls{{
    {ControlId::Label2, "Label2", ControlKind::Label, std::nullopt, 8, 40, 103, 16, 13, false, std::nullopt,
     "Update F/W to "},
    {ControlId::Panel1, "Panel1", ControlKind::Panel, std::nullopt, 16, 72, 361, 40, 11, true, 2,
     "Can't recognize device!"},
    {ControlId::cbDrv, "cbDrv", ControlKind::DropDownList, std::nullopt, 8, 8, 369, 21, 11, false, 0, ""},
    {ControlId::pCtrl, "pCtrl", ControlKind::Panel, std::nullopt, 8, 64, 369, 49, 11, false, 1, ""},
    {ControlId::bbFlash, "bbFlash", ControlKind::Button, ControlId::pCtrl, 8, 8, 105, 30, 13, true, 0, "Update"},
    {ControlId::btnExit, "btnExit", ControlKind::Button, ControlId::pCtrl, 248, 8, 100, 30, 13, true, 1, "Exit"},
    {ControlId::eUpdate, "eUpdate", ControlKind::ReadOnlyEdit, std::nullopt, 120, 40, 257, 21, 11, true, 3, ""},
    {ControlId::ProgressBar1, "ProgressBar1", ControlKind::ProgressBar, std::nullopt, 8, 128, 369, 18, 11, false, 4,
     ""},
    {ControlId::StatusBar1, "StatusBar1", ControlKind::StatusBar, std::nullopt, 0, 148, 384, 19, 11, false,
     std::nullopt, ""},
}};

const ControlDesign& designOf(ControlId id);

// Clicks on the revision field that enable the Update button.
inline constexpr std::uint8_t RevisionUnlockCount = 5;

}  // namespace tindra
