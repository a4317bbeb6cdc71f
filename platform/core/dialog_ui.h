// SPDX-License-Identifier: MIT
// The dialog manager's seam to the widgets that show dialog controls.
//
// The core keeps every control's state (text, check, list, scroll position)
// and sends the notifications; a toolkit shows the controls and reports what
// the user did through the User* functions below, which act exactly as the
// user's action on the platform's control would (and send the same
// notifications, synchronously). Without a UI installed dialogs run headless.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/resource.h"
#include "platform/win32.h"

namespace layer {

enum class ControlKind {
    PushButton,
    DefPushButton,
    CheckBox,
    AutoCheckBox,
    RadioButton,
    AutoRadioButton,
    GroupBox,
    OwnerDrawButton,
    Text,
    Icon,
    BlackFrame,
    Edit,
    ComboBox,
    ScrollBar,
    Unknown,
};

// Buttons of every kind: they notify BN_CLICKED and take the focus.
bool IsButtonKind(ControlKind k);

// What changed on a control, for DialogUi::controlChanged.
enum ControlChange : unsigned {
    kControlText = 1u << 0,
    kControlCheck = 1u << 1,
    kControlItems = 1u << 2,  // list items of a combo box
    kControlSelection = 1u << 3,  // current item of a combo box
    kControlScroll = 1u << 4,  // range or position of a scroll bar
    kControlEnabled = 1u << 5,
    kControlRedraw = 1u << 6,  // owner-drawn look or colours must be redrawn
    kControlDropDown = 1u << 7,  // the list of a combo box opened or closed
    kControlEditSelection = 1u << 8,  // an edit's caret or selection
};

// A snapshot of one control as a toolkit needs it.
struct ControlView {
    HWND hwnd = nullptr;
    int id = 0;
    ControlKind kind = ControlKind::Unknown;
    DWORD style = 0;
    RECT rect{};  // pixels, in the dialog's client area
    std::string text;  // UTF-8; the icon's name for an icon
    int check = BST_UNCHECKED;
    std::vector<std::string> items;
    int selection = -1;
    bool droppedDown = false;
    int minPos = 0, maxPos = 100, pos = 0;
    int selStart = 0, selEnd = 0;  // an edit's selection, bytes of text; the caret at selEnd
    bool enabled = true;
    bool visible = true;
};

struct DialogView {
    HWND hwnd = nullptr;
    std::string fontName;  // empty: the system font
    int pointSize = 0;
    int baseX = 0, baseY = 0;  // dialog base units in pixels
    int clientWidth = 0, clientHeight = 0;
    std::vector<HWND> controls;  // template order
};

class DialogUi {
public:
    virtual ~DialogUi() = default;
    // The average character width and the height, in pixels, of a font as
    // dialog units are computed from them; false to use the layer's default.
    virtual bool baseUnits(const std::string& fontName, int pointSize, int& cx, int& cy) = 0;
    // The dialog's window and all its controls exist (before WM_INITDIALOG).
    virtual void dialogCreated(HWND dlg) = 0;
    // The modal loop starts: the owner has been disabled and the dialog shown.
    virtual void dialogShown(HWND dlg) = 0;
    // The dialog is about to be destroyed; no more calls for its controls.
    virtual void dialogDestroying(HWND dlg) = 0;
    virtual void controlChanged(HWND ctl, unsigned changes) = 0;
    // The keyboard focus moved to this control (null: to none of the dialog's).
    virtual void focusChanged(HWND dlg, HWND ctl) = 0;
};

// Installs the UI (null: headless). Not owned.
void SetDialogUi(DialogUi* ui);
DialogUi* CurrentDialogUi();

bool GetDialogView(HWND dlg, DialogView& out);
bool GetControlView(HWND ctl, ControlView& out);
// The dialog a control belongs to, or null.
HWND DialogOfControl(HWND ctl);
// Is hwnd a dialog made by DialogBoxParamA that is still running?
bool IsDialogWindow(HWND hwnd);
// The colour the dialog gives a scroll bar through WM_CTLCOLORSCROLLBAR
// (0x00RRGGBB); false when it leaves the default look.
bool ScrollBarColor(HWND bar, uint32_t& rgb);
// Asks the dialog to draw an owner-drawn button (WM_DRAWITEM) onto the
// control's surface; the pixels are then in layer::SurfacePixels(ctl).
void DrawOwnerDrawn(HWND ctl, bool selected, bool focused);
// The control that has the keyboard focus in the dialog, or null.
HWND DialogFocus(HWND dlg);

// ---- what the user did (the toolkit calls these on the GUI thread)

// A click on a button, check box or radio button (also Space on it).
void UserClicked(HWND ctl);
// The user changed an edit's text.
void UserEditedText(HWND ctl, const std::string& text);
// The user moved an edit's caret or selection (bytes of its text; the
// caret at end).
void UserEditSelection(HWND ctl, int start, int end);
// The user chose list item index of a combo box.
void UserSelected(HWND ctl, int index);
// The list of a combo box opened or closed.
void UserDropDown(HWND ctl, bool open);
// A scroll bar action: SB_* code; pos is the thumb position for
// SB_THUMBTRACK and SB_THUMBPOSITION.
void UserScrolled(HWND ctl, int code, int pos);
// The user put the keyboard focus on a control.
void UserFocused(HWND ctl);
// A key the dialog handles itself (Tab, arrows, Enter, Esc), pressed while
// ctl (or the dialog) has the focus. Returns true when the dialog used it.
bool UserDialogKey(HWND dlgOrCtl, UINT vk, bool shift);

// Called at every turn of a dialog's modal loop when no message is waiting,
// before the loop waits for one (tests drive dialogs from here). The hook may
// post a message to keep the loop turning.
void SetModalIdleHook(std::function<void(HWND dlg)> hook);

}  // namespace layer
