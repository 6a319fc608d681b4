/*
 * Implements and registers the panel window class. panelProcedure paints the panel itself, keeps
 * the font handed over by WM_SETFONT in the window's extra bytes, and sends children's commands,
 * notifications and colour requests on to the parent. registerPanelClass must run before any panel
 * is created, and it returns at once when the class already exists for that instance.
 */
#include "platform/win32/PanelControl.h"

#include "platform/Ui.h"

namespace tindra::win32 {

namespace {

// The window's extra bytes hold its font.
constexpr int FontSlot = 0;

// Fills the whole client area and draws the bevel before the caption. The caption is cut to 255
// characters, and the previous font is selected back before EndPaint.
void paint(HWND panel) {
    PAINTSTRUCT paintStruct;
    HDC context = BeginPaint(panel, &paintStruct);
    RECT area;
    GetClientRect(panel, &area);
    FillRect(context, &area, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(context, &area, BDR_RAISEDINNER, BF_RECT);

    char caption[256] = {};
    const int length = GetWindowTextA(panel, caption, sizeof caption);
    if (length > 0) {
        // The slot stays zero until WM_SETFONT arrives, so the context's default font is used
        // until then.
        auto font = reinterpret_cast<HFONT>(GetWindowLongPtrA(panel, FontSlot));
        HGDIOBJ previousFont = font != nullptr ? SelectObject(context, font) : nullptr;
        SetBkMode(context, TRANSPARENT);
        SetTextColor(context, GetSysColor(IsWindowEnabled(panel) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
        DrawTextA(context, caption, length, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        if (previousFont != nullptr) SelectObject(context, previousFont);
    }
    EndPaint(panel, &paintStruct);
}

LRESULT CALLBACK panelProcedure(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND:
            return 1;  // WM_PAINT fills the whole panel
        case WM_PAINT:
            paint(panel);
            return 0;
        case WM_SETFONT:
            // Only the handle is stored; the panel never deletes the font. The low word of lParam
            // is the redraw flag.
            SetWindowLongPtrA(panel, FontSlot, static_cast<LONG_PTR>(wParam));
            if (LOWORD(lParam) != 0) InvalidateRect(panel, nullptr, TRUE);
            return 0;
        case WM_GETFONT:
            return GetWindowLongPtrA(panel, FontSlot);
        case WM_SETTEXT: {
            // The default handler stores the text, but paint draws it, so the panel must be
            // repainted.
            const LRESULT result = DefWindowProcA(panel, message, wParam, lParam);
            InvalidateRect(panel, nullptr, TRUE);
            return result;
        }
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
            // The parent's answer, such as the brush for a WM_CTLCOLOR message, is returned
            // unchanged.
            return SendMessageA(GetParent(panel), message, wParam, lParam);
        default:
            return DefWindowProcA(panel, message, wParam, lParam);
    }
}

}  // namespace

void registerPanelClass(HINSTANCE instance) {
    WNDCLASSA windowClass{};
    if (GetClassInfoA(instance, PanelWindowClass, &windowClass)) return;
    windowClass.lpfnWndProc = panelProcedure;
    // One LONG_PTR at offset FontSlot holds the font.
    windowClass.cbWndExtra = sizeof(LONG_PTR);
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.lpszClassName = PanelWindowClass;
    if (!RegisterClassA(&windowClass)) throw ToolkitError("Cannot register the panel window class");
}

}  // namespace tindra::win32
