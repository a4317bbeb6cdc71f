// SPDX-License-Identifier: MIT
// The dialog manager's records, shared by its sources: the dialogs and
// controls it made, and the helpers the manager, the controls, the keyboard
// and the toolkit seam all use. Only the dialog sources include this.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/dialog_ui.h"
#include "platform/win32.h"

namespace layer::dialog {

constexpr const char* kDialogClass = "#32770";
// Headless base units, those of the platform's usual 8-point dialog face.
constexpr int kDefaultBaseX = 6;
constexpr int kDefaultBaseY = 13;

struct Control {
    HWND hwnd = nullptr;
    HWND dialog = nullptr;
    int id = 0;
    ControlKind kind = ControlKind::Unknown;
    DWORD style = 0;
    RECT rect{};
    std::string text;
    int check = BST_UNCHECKED;
    std::vector<std::string> items;
    int selection = -1;
    bool droppedDown = false;
    int minPos = 0, maxPos = 100, pos = 0;
    // An edit's selection in bytes of text; the caret is at selEnd.
    int selStart = 0, selEnd = 0;
    bool gotFocus = false;  // WM_SETFOCUS arrived (see MoveFocus)
};

struct Dialog {
    HWND hwnd = nullptr;
    HWND owner = nullptr;
    bool ended = false;
    INT_PTR result = 0;
    std::vector<HWND> controls;
    HWND focus = nullptr;  // the control with the focus, null while the dialog has none
    HWND savedFocus = nullptr;  // the control that had it last, given back on activation
    std::string fontName;
    int pointSize = 0;
    int baseX = kDefaultBaseX, baseY = kDefaultBaseY;
    int clientWidth = 0, clientHeight = 0;
};

// Every control and every dialog the manager made, by handle.
std::map<HWND, std::unique_ptr<Control>>& Controls();
std::map<HWND, std::unique_ptr<Dialog>>& Dialogs();
// Null for a handle that is not (or no longer) one of them. Like the core's
// Lookup, look again after anything that sends a message.
Control* ControlOf(HWND hwnd);
Dialog* DialogOf(HWND hwnd);
// The toolkit's dialog widgets (SetDialogUi), null without them.
inline DialogUi* Ui() { return CurrentDialogUi(); }
// Called while a modal loop waits (SetModalIdleHook).
std::function<void(HWND)>& IdleHook();

// Controls (dialog_controls.cpp).
LRESULT CALLBACK ControlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
ControlKind KindOf(const std::string& cls, DWORD style);
bool IsPushKind(ControlKind k);
// Controls that can hold the keyboard focus.
bool CanFocus(ControlKind k);
// Visible and enabled by its own style, whether or not the dialog is shown yet.
bool Usable(HWND hwnd);
// Tells the toolkit that a control's state changed (ControlChange bits).
void Changed(Control* c, unsigned what);
// Sends the dialog WM_COMMAND with the control's id and the code.
void Notify(Control* c, WORD code);
// What a click does on the platform's buttons.
void Click(Control* c);

// Keyboard and focus (dialog_keyboard.cpp).
// Pushes the focus to ctl: the core's SetFocus sends WM_KILLFOCUS and
// WM_SETFOCUS; when it did not reach the control, they are sent here.
void MoveFocus(Dialog* d, HWND ctl);
// The dialog manager's own move of the focus (Tab, the first tab stop): an
// edit gets all its text selected first (EM_SETSEL), then the focus. What
// the old control's kill-focus handler does to the edit comes after.
void MoveFocusSelecting(Dialog* d, HWND ctl);
// A group: from a WS_GROUP control up to the next one, in template order.
void GroupBounds(const Dialog& d, size_t index, size_t& first, size_t& last);
size_t IndexOf(const Dialog& d, HWND ctl);
// The next control with WS_TABSTOP that can take the focus (from null: the first).
HWND NextTabStop(const Dialog& d, HWND from, bool backward);

}  // namespace layer::dialog
