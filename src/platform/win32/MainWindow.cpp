/*
 * Builds the native main window from the static control table FormControls and keeps it in step
 * with the TForm1 model. The constructor creates the frame so its client area matches the design,
 * then creates the controls in tab order, then pushes the whole model through syncAll. Later
 * single-control updates go through sync. Input flows the other way: WM_COMMAND, WM_CLOSE and
 * clicks on the revision field call the form's handlers. Any exception thrown inside a window
 * procedure is stored in the shared failure_ slot. destroy clears form_ first, which turns later
 * messages and syncs into no-ops.
 */
#include "platform/win32/MainWindow.h"

#include <commctrl.h>

#include <algorithm>

#include "platform/win32/ApplicationWindow.h"
#include "platform/win32/PanelControl.h"
#include "shell/FormDesign.h"
#include "shell/TForm1.h"
#include "text/PrintableText.h"

namespace tindra::win32 {

namespace {

constexpr char MainWindowClass[] = "TindraMainWindow";
// Property name under which the revision field keeps a pointer to its MainWindow, read back by
// revisionFieldProcedure.
constexpr char RevisionFieldOwner[] = "TindraMainWindow.Owner";
// Entries the drop-down list shows without a scroll bar.
constexpr int DriveListDropDownCount = 8;
// Control identifiers: the ControlId plus a base clear of the system's own identifiers.
constexpr int ControlIdBase = 100;

// Example: a ControlId with value 3 gets child identifier 103. onCommand compares against the same
// mapping.
int controlIdentifier(ControlId id) { return ControlIdBase + static_cast<int>(id); }

// Holds no sizing or state bits, which lets syncForm take just the three caption-button bits from
// it later.
DWORD windowStyle(const BorderIcons& icons) {
    // Single, fixed border: a caption, no sizing frame.
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
    if (icons.systemMenu) style |= WS_SYSMENU;
    if (icons.minimize) style |= WS_MINIMIZEBOX;
    if (icons.maximize) style |= WS_MAXIMIZEBOX;
    return style;
}

DWORD windowExStyle(const TForm1& form) {
    // Owned windows have no taskbar button of their own; the main window asks for one.
    DWORD exStyle = WS_EX_APPWINDOW | WS_EX_CONTROLPARENT;
    if (form.stayOnTop) exStyle |= WS_EX_TOPMOST;
    if (form.borderIcons.help) exStyle |= WS_EX_CONTEXTHELP;
    return exStyle;
}

void registerMainClass(HINSTANCE instance, WNDPROC procedure) {
    WNDCLASSA windowClass{};
    if (GetClassInfoA(instance, MainWindowClass, &windowClass)) return;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = MainWindowClass;
    if (!RegisterClassA(&windowClass)) throw ToolkitError("Cannot register the main window class");
}

// The order in which the controls are created is their tab order (and their stacking order:
// the earlier lies on top). Tab stops come first, by tab order; the rest keep the table's order.
std::vector<const ControlDesign*> creationOrder() {
    std::vector<const ControlDesign*> order;
    for (const auto& design : FormControls) order.push_back(&design);
    // stable_sort keeps the table's relative order among equal elements. Parenthood is compared
    // first, so a parented control with tab order 0 still sorts after every top-level one.
    // createControls needs this so that a top-level parent's handle exists before its children are
    // made.
    std::stable_sort(order.begin(), order.end(), [](const ControlDesign* a, const ControlDesign* b) {
        const bool aParented = a->parent.has_value();
        const bool bParented = b->parent.has_value();
        if (aParented != bParented) return !aParented;  // children of pCtrl after pCtrl
        if (a->tabOrder.has_value() != b->tabOrder.has_value()) return a->tabOrder.has_value();
        // Two controls without a tab order compare equal and keep their table order.
        if (a->tabOrder && b->tabOrder) return *a->tabOrder < *b->tabOrder;
        return false;
    });
    return order;
}

struct NativeControl {
    const char* windowClass;
    DWORD style;
    DWORD exStyle;
};

// Maps each ControlKind to a system window class and styles. WS_VISIBLE is never set here;
// createControls adds it.
NativeControl nativeControl(const ControlDesign& design) {
    const DWORD common = WS_CHILD | WS_CLIPSIBLINGS;
    switch (design.kind) {
        case ControlKind::Label:
            return {"STATIC", common | SS_LEFT | SS_NOPREFIX, 0};
        case ControlKind::Panel:
            // A panel with children takes part in tabbing through them.
            return {PanelWindowClass, common | WS_CLIPCHILDREN, design.id == ControlId::pCtrl ? WS_EX_CONTROLPARENT : 0u};
        case ControlKind::DropDownList:
            return {WC_COMBOBOXA, common | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_HASSTRINGS, 0};
        case ControlKind::Button:
            return {"BUTTON", common | WS_TABSTOP | BS_PUSHBUTTON, 0};
        case ControlKind::ReadOnlyEdit:
            // Read-only and no tab stop: the revision is shown, not edited.
            return {"EDIT", common | ES_LEFT | ES_AUTOHSCROLL | ES_READONLY, WS_EX_CLIENTEDGE};
        case ControlKind::ProgressBar:
            return {PROGRESS_CLASSA, common, 0};
        case ControlKind::StatusBar:
            // Placed by the design, not docked by the control itself.
            return {STATUSCLASSNAMEA, common | CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER, 0};
    }
    // Reached only for a kind value outside the listed enumerators; it gives a plain static.
    return {"STATIC", common, 0};
}

int windowHeight(HWND window) {
    RECT frame{};
    // Returns 0 when the rectangle cannot be read, which fitSelectionField treats as nothing to
    // fit.
    return GetWindowRect(window, &frame) ? static_cast<int>(frame.bottom - frame.top) : 0;
}

// A closed drop-down list is as tall as its selection field and frame, and the field follows the
// font: where the font's cell differs from the design's, the field is resized so that the closed
// list keeps its design height. The frame's share is learnt from one trial, as systems disagree
// on what the field height they report includes.
void fitSelectionField(HWND list, int designHeight) {
    const int closed = windowHeight(list);
    if (closed == 0 || closed == designHeight) return;
    const LRESULT field = SendMessageA(list, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
    if (field == CB_ERR) return;
    // Example: design 21, closed window 25, reported field 18 give a trial of 18 + 21 − 25 = 14.
    // If the list then measures 22, fitted is 14 + 21 − 22 = 13 and is set. If it measures 21,
    // nothing more is sent.
    const int trial = static_cast<int>(field) + designHeight - closed;
    // A non-positive item height cannot be set, so the control keeps the height its font gave it.
    if (trial <= 0) return;
    SendMessageA(list, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), trial);
    const int fitted = trial + designHeight - windowHeight(list);
    if (fitted != trial && fitted > 0) SendMessageA(list, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), fitted);
}

// Controls visible at design time; the model decides the rest.
bool visibleAtDesign(ControlId id) { return id != ControlId::pCtrl; }

}  // namespace

// failure_ is a reference to the caller's exception slot, so that exception_ptr must outlive this
// window.
MainWindow::MainWindow(HINSTANCE instance, ApplicationWindow& owner, TForm1& form, std::exception_ptr& failure)
    : instance_(instance), owner_(owner), form_(&form), failure_(failure) {
    registerPanelClass(instance_);
    registerMainClass(instance_, &MainWindow::windowProcedure);

    const DWORD style = windowStyle(form.borderIcons);
    const DWORD exStyle = windowExStyle(form);
    // AdjustWindowRectEx grows the design's client rectangle by the caption and borders of these
    // exact styles. The client area then comes out as FormClientWidth by FormClientHeight.
    RECT frame{0, 0, FormClientWidth, FormClientHeight};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    // Centred on the screen.
    const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;

    // `this` goes in as the creation parameter so windowProcedure can store it at WM_NCCREATE,
    // before CreateWindowExA returns. owner_ becomes the owner window, which is why
    // WS_EX_APPWINDOW is set.
    handle_ = CreateWindowExA(exStyle, MainWindowClass, printableAscii(form.Caption).c_str(), style, x, y, width, height,
                              owner_.handle(), nullptr, instance_, this);
    if (handle_ == nullptr) throw ToolkitError("Cannot create the main window");
    // From here the application window forwards restore, activation and close requests to this
    // window.
    owner_.setMainWindow(handle_);
    createControls();
    // Must follow createControls: sync reads handles from controls_, which are null until then.
    syncAll();
}

MainWindow::~MainWindow() { destroy(); }

void MainWindow::destroy() {
    // form_ goes first, so the messages DestroyWindow sends fail windowProcedure's form_ check and
    // reach DefWindowProcA rather than the model.
    form_ = nullptr;
    if (handle_ == nullptr) return;
    owner_.setMainWindow(nullptr);
    DestroyWindow(handle_);
    handle_ = nullptr;
    // The children were destroyed with their parent; emptying the table keeps control() from
    // returning stale handles.
    controls_.fill(nullptr);
}

void MainWindow::createControls() {
    for (const ControlDesign* design : creationOrder()) {
        const NativeControl native = nativeControl(*design);
        // The parent's handle is read from controls_, which is filled only because creationOrder
        // puts that parent earlier.
        HWND parent = design->parent ? control(*design->parent) : handle_;
        int height = design->height;
        // A drop-down list's window height includes its dropped-down list.
        if (design->kind == ControlKind::DropDownList) height += DriveListDropDownCount * DriveListItemHeight + 2;
        DWORD style = native.style;
        if (visibleAtDesign(design->id)) style |= WS_VISIBLE;
        // A child's identifier travels in the menu argument and comes back in WM_COMMAND, where
        // onCommand matches it.
        HWND created = CreateWindowExA(native.exStyle, native.windowClass, design->text, style, design->x, design->y,
                                       design->width, height, parent,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlIdentifier(design->id))),
                                       instance_, nullptr);
        if (created == nullptr) throw ToolkitError(std::string("Cannot create the control ") + design->name);
        controls_[static_cast<std::size_t>(design->id)] = created;
        // fonts_ keeps the font alive for the window's lifetime. FALSE asks for no redraw, since
        // nothing is shown yet.
        SendMessageA(created, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_.font(design->fontHeight, design->bold)), FALSE);

        switch (design->kind) {
            case ControlKind::DropDownList:
                // wParam 0 sets the height of the dropped list's items, as opposed to −1 for the
                // selection field. It must precede fitSelectionField, which measures the resulting
                // window.
                SendMessageA(created, CB_SETITEMHEIGHT, 0, DriveListItemHeight);
                fitSelectionField(created, design->height);
                break;
            case ControlKind::StatusBar:
                // Simple mode has a single text part, which sync addresses with SB_SIMPLEID.
                SendMessageA(created, SB_SIMPLE, TRUE, 0);
                break;
            case ControlKind::ReadOnlyEdit:
                // Clicks on the revision field are an event of the window.
                SetPropA(created, RevisionFieldOwner, this);
                // The edit's own procedure is kept so that revisionFieldProcedure can forward
                // every message to it.
                revisionFieldDefault_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
                    created, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainWindow::revisionFieldProcedure)));
                break;
            default:
                break;
        }
    }
}

void MainWindow::syncAll() {
    // Label2 is listed, but sync does nothing for it.
    for (ControlId id : {ControlId::Form, ControlId::Label2, ControlId::Panel1, ControlId::cbDrv, ControlId::pCtrl,
                         ControlId::bbFlash, ControlId::btnExit, ControlId::eUpdate, ControlId::ProgressBar1,
                         ControlId::StatusBar1}) {
        sync(id);
    }
}

void MainWindow::sync(ControlId id) {
    // Does nothing after destroy, which clears both, or for a sync arriving before the window
    // exists.
    if (form_ == nullptr || handle_ == nullptr) return;
    const TForm1& form = *form_;
    switch (id) {
        case ControlId::Form:
            syncForm();
            break;
        case ControlId::Label2:
            break;  // its text never changes
        case ControlId::Panel1:
            SetWindowTextA(control(id), printableAscii(form.Panel1.caption).c_str());
            break;
        case ControlId::cbDrv:
            syncDriveList();
            break;
        case ControlId::pCtrl:
            // SW_SHOWNA shows the panel without activating it, so a model change takes focus from
            // nowhere.
            ShowWindow(control(id), form.pCtrlVisible ? SW_SHOWNA : SW_HIDE);
            break;
        case ControlId::bbFlash:
            EnableWindow(control(id), form.bbFlashEnabled);
            break;
        case ControlId::btnExit:
            EnableWindow(control(id), form.btnExitEnabled);
            break;
        case ControlId::eUpdate:
            SetWindowTextA(control(id), printableAscii(form.eUpdateText).c_str());
            break;
        case ControlId::ProgressBar1: {
            HWND bar = control(id);
            // PBM_SETRANGE32 takes full int bounds, so the range is not cut to 16 bits as with
            // PBM_SETRANGE.
            SendMessageA(bar, PBM_SETRANGE32, static_cast<WPARAM>(form.ProgressBar1.min),
                         static_cast<LPARAM>(form.ProgressBar1.max));
            SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(form.ProgressBar1.position), 0);
            EnableWindow(bar, form.ProgressBar1.enabled);
            break;
        }
        case ControlId::StatusBar1:
            // The temporary string lives until the end of the full expression, so its pointer
            // stays valid through the synchronous SendMessageA.
            SendMessageA(control(id), SB_SETTEXTA, SB_SIMPLEID,
                         reinterpret_cast<LPARAM>(printableAscii(form.StatusBar1Text).c_str()));
            break;
    }
}

void MainWindow::syncForm() {
    const TForm1& form = *form_;
    SetWindowTextA(handle_, printableAscii(form.Caption).c_str());

    const LONG_PTR style = GetWindowLongPtrA(handle_, GWL_STYLE);
    const LONG_PTR borderBits = WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    // Only the caption-button bits come from windowStyle; WS_MINIMIZE, WS_VISIBLE and the other
    // current bits are kept.
    const LONG_PTR wanted = (style & ~borderBits) | (static_cast<LONG_PTR>(windowStyle(form.borderIcons)) & borderBits);
    const LONG_PTR exStyle = GetWindowLongPtrA(handle_, GWL_EXSTYLE);
    const LONG_PTR wantedEx = form.borderIcons.help ? (exStyle | WS_EX_CONTEXTHELP)
                                                    : (exStyle & ~static_cast<LONG_PTR>(WS_EX_CONTEXTHELP));
    // Styles are written only on a real change, so a sync with nothing new causes no frame redraw.
    if (wanted != style || wantedEx != exStyle) {
        SetWindowLongPtrA(handle_, GWL_STYLE, wanted);
        SetWindowLongPtrA(handle_, GWL_EXSTYLE, wantedEx);
        // The caption's buttons are redrawn only when the frame is told it changed.
        SetWindowPos(handle_, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // WS_EX_TOPMOST does not take effect when written as a style. SetWindowPos with HWND_TOPMOST
    // or HWND_NOTOPMOST changes it, so it is checked against the extended style read above.
    const bool topmost = (exStyle & WS_EX_TOPMOST) != 0;
    if (topmost != form.stayOnTop) {
        SetWindowPos(handle_, form.stayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

void MainWindow::syncDriveList() {
    const auto& model = form_->cbDrv;
    HWND list = control(ControlId::cbDrv);
    // driveListItems_ keeps the model's raw texts, not the shown ones. The list is rebuilt only
    // when the model's items differ.
    if (driveListItems_ != model.items) {
        SendMessageA(list, CB_RESETCONTENT, 0, 0);
        driveListItems_.clear();
        for (const std::string& item : model.items) {
            // A zero byte in an item would end it: the filter shows it instead.
            const std::string shown = printableAscii(item);
            const LRESULT added = SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
            // After this throw, driveListItems_ holds only the items added so far and differs from
            // the model, so the next sync rebuilds the list.
            if (added == CB_ERR || added == CB_ERRSPACE) throw ToolkitError("Cannot add an entry to the drive list");
            driveListItems_.push_back(item);
        }
    }
    // CB_GETCURSEL reports −1 when nothing is selected, and an itemIndex of −1 sent as (WPARAM)−1
    // clears the selection. An unchanged selection, empty included, is not resent.
    if (SendMessageA(list, CB_GETCURSEL, 0, 0) != model.itemIndex) {
        SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(model.itemIndex), 0);
    }
    ShowWindow(list, model.visible ? SW_SHOWNA : SW_HIDE);
}

void MainWindow::focus(ControlId id) {
    if (handle_ == nullptr) return;
    // Form focuses the frame itself. A control never created yields null and is ignored.
    HWND target = id == ControlId::Form ? handle_ : control(id);
    if (target != nullptr) SetFocus(target);
}

void MainWindow::show() {
    // UpdateWindow paints at once rather than waiting for WM_PAINT from the queue.
    ShowWindow(handle_, SW_SHOWNORMAL);
    UpdateWindow(handle_);
}

void MainWindow::hide() {
    if (handle_ != nullptr) ShowWindow(handle_, SW_HIDE);
}

LRESULT CALLBACK MainWindow::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE is the first message that carries the creation parameter. Anything earlier finds
    // no user data and goes to DefWindowProcA.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self == nullptr || self->form_ == nullptr) return DefWindowProcA(window, message, wParam, lParam);
    if (self->handle_ == nullptr) self->handle_ = window;  // messages sent during CreateWindowEx
    // Only the first exception is kept in failure_; later ones are dropped so the first cause
    // survives.
    try {
        return self->handle(message, wParam, lParam);
    } catch (...) {
        // Nothing may unwind through the system's dispatch; the message loop rethrows it.
        if (!self->failure_) self->failure_ = std::current_exception();
        return 0;
    }
}

LRESULT CALLBACK MainWindow::revisionFieldProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<MainWindow*>(GetPropA(window, RevisionFieldOwner));
    if (self == nullptr) return DefWindowProcA(window, message, wParam, lParam);
    // The edit processes the message first, so eUpdateClick runs after the field has handled its
    // own mouse-up.
    const LRESULT result = CallWindowProcA(self->revisionFieldDefault_, window, message, wParam, lParam);
    if (message == WM_LBUTTONUP && self->form_ != nullptr) {
        // Coordinates are signed 16-bit client values. A release dragged outside the field gives
        // negative or oversized numbers, which PtInRect rejects.
        POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        RECT area;
        GetClientRect(window, &area);
        // A click is a press and release within the field.
        if (PtInRect(&area, point)) {
            try {
                self->form_->eUpdateClick();
            } catch (...) {
                if (!self->failure_) self->failure_ = std::current_exception();
            }
        }
    }
    // WM_NCDESTROY is the field's last message, so the property never outlives the edit.
    if (message == WM_NCDESTROY) RemovePropA(window, RevisionFieldOwner);
    return result;
}

LRESULT MainWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            // An lParam of 0 marks a menu or accelerator command rather than a control
            // notification; those go to DefWindowProcA.
            if (lParam != 0) {
                onCommand(LOWORD(wParam), HIWORD(wParam));
                return 0;
            }
            break;
        case WM_CLOSE:
            // The model decides: during an update run the window stays open.
            if (form_->FormClose()) hide();
            return 0;
        case WM_SIZE:
            // Only minimise and restore are mirrored; SIZE_MAXIMIZED and the other codes leave the
            // owner's style alone.
            if (wParam == SIZE_MINIMIZED) owner_.setMinimised(true);
            if (wParam == SIZE_RESTORED) owner_.setMinimised(false);
            break;
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                // The focused control is remembered on deactivation. On reactivation it gets focus
                // back if it is still a visible, enabled child; otherwise the first tab stop gets
                // focus.
                lastFocus_ = GetFocus();
            } else {
                HWND target = (lastFocus_ != nullptr && IsChild(handle_, lastFocus_) && IsWindowVisible(lastFocus_) &&
                               IsWindowEnabled(lastFocus_))
                                  ? lastFocus_
                                  : GetNextDlgTabItem(handle_, nullptr, FALSE);
                if (target != nullptr) {
                    SetFocus(target);
                    // Returning 0 skips DefWindowProcA, which would put focus on the frame itself.
                    return 0;
                }
            }
            break;
        case WM_CTLCOLORSTATIC: {
            auto context = reinterpret_cast<HDC>(wParam);
            // The read-only revision field has the inactive-border colour; labels the button face.
            const int colour = reinterpret_cast<HWND>(lParam) == control(ControlId::eUpdate) ? COLOR_INACTIVEBORDER
                                                                                             : COLOR_BTNFACE;
            SetBkColor(context, GetSysColor(colour));
            SetTextColor(context, GetSysColor(COLOR_WINDOWTEXT));
            // The system owns the colour brush, so it is returned without being created or
            // deleted.
            return reinterpret_cast<LRESULT>(GetSysColorBrush(colour));
        }
        default:
            break;
    }
    return DefWindowProcA(handle_, message, wParam, lParam);
}

void MainWindow::onCommand(int controlId, int notification) {
    if (controlId == controlIdentifier(ControlId::bbFlash) && notification == BN_CLICKED) {
        form_->bbFlashClick();
    } else if (controlId == controlIdentifier(ControlId::btnExit) && notification == BN_CLICKED) {
        form_->btnExitClick();
    } else if (controlId == controlIdentifier(ControlId::cbDrv) && notification == CBN_SELCHANGE) {
        // CB_GETCURSEL gives −1 when nothing is selected, and that value reaches cbDrvChange
        // unchanged.
        const auto position = static_cast<int>(SendMessageA(control(ControlId::cbDrv), CB_GETCURSEL, 0, 0));
        form_->cbDrvChange(position);
        // The model may have refused the pick (during an update run): show what it holds.
        if (form_ != nullptr) syncDriveList();
    }
}

}  // namespace tindra::win32
