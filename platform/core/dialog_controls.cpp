// SPDX-License-Identifier: MIT
// The control window classes (BUTTON, EDIT, STATIC, COMBOBOX, SCROLLBAR) of
// the dialog manager: their messages, notifications and scroll bars.
#include <algorithm>
#include <cstring>

#include "platform/core/core_state.h"
#include "platform/core/dialog_internal.h"
#include "platform/core/resource.h"

namespace layer::dialog {

void Changed(Control* c, unsigned what) {
    if (Ui() && c && DialogOf(c->dialog)) Ui()->controlChanged(c->hwnd, what);
}

ControlKind KindOf(const std::string& cls, DWORD style) {
    if (ResourceNameEquals(cls, "BUTTON")) {
        switch (style & BS_TYPEMASK) {
            case BS_PUSHBUTTON: return ControlKind::PushButton;
            case BS_DEFPUSHBUTTON: return ControlKind::DefPushButton;
            case BS_CHECKBOX: return ControlKind::CheckBox;
            case BS_AUTOCHECKBOX: return ControlKind::AutoCheckBox;
            case BS_RADIOBUTTON: return ControlKind::RadioButton;
            case BS_AUTORADIOBUTTON: return ControlKind::AutoRadioButton;
            case BS_GROUPBOX: return ControlKind::GroupBox;
            case BS_OWNERDRAW: return ControlKind::OwnerDrawButton;
            default: return ControlKind::PushButton;
        }
    }
    if (ResourceNameEquals(cls, "STATIC")) {
        switch (style & SS_TYPEMASK) {
            case SS_ICON: return ControlKind::Icon;
            case SS_BLACKFRAME: return ControlKind::BlackFrame;
            default: return ControlKind::Text;
        }
    }
    if (ResourceNameEquals(cls, "EDIT")) return ControlKind::Edit;
    if (ResourceNameEquals(cls, "COMBOBOX")) return ControlKind::ComboBox;
    if (ResourceNameEquals(cls, "SCROLLBAR")) return ControlKind::ScrollBar;
    return ControlKind::Unknown;
}

bool IsPushKind(ControlKind k) {
    return k == ControlKind::PushButton || k == ControlKind::DefPushButton || k == ControlKind::OwnerDrawButton;
}

bool CanFocus(ControlKind k) {
    return IsButtonKind(k) || k == ControlKind::Edit || k == ControlKind::ComboBox || k == ControlKind::ScrollBar;
}

bool Usable(HWND hwnd) {
    core::Window* w = core::Lookup(hwnd);
    return w && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED);
}

void Notify(Control* c, WORD code) {
    if (!c || !IsWindow(c->dialog)) return;
    SendMessageA(c->dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(c->id), code), reinterpret_cast<LPARAM>(c->hwnd));
}

namespace {

// Sets a button's check. A radio button is a tab stop while it is checked
// and not otherwise, as with the platform's buttons, so that Tab reaches the
// chosen button of each group.
void SetCheck(Control* c, int v) {
    if (v != c->check) {
        c->check = v;
        Changed(c, kControlCheck);
    }
    if (c->kind != ControlKind::RadioButton && c->kind != ControlKind::AutoRadioButton) return;
    const DWORD style = v == BST_CHECKED ? c->style | WS_TABSTOP : c->style & ~static_cast<DWORD>(WS_TABSTOP);
    if (style == c->style) return;
    c->style = style;
    const LONG ws = GetWindowLongA(c->hwnd, GWL_STYLE);
    SetWindowLongA(c->hwnd, GWL_STYLE, v == BST_CHECKED ? ws | WS_TABSTOP : ws & ~static_cast<LONG>(WS_TABSTOP));
}

}  // namespace

void Click(Control* c) {
    if (!c || !Usable(c->hwnd)) return;
    switch (c->kind) {
        case ControlKind::AutoCheckBox:
            c->check = c->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
            Changed(c, kControlCheck);
            break;
        case ControlKind::AutoRadioButton: {
            Dialog* d = DialogOf(c->dialog);
            if (d) {
                size_t first, last;
                GroupBounds(*d, IndexOf(*d, c->hwnd), first, last);
                for (size_t i = first; i <= last && i < d->controls.size(); ++i) {
                    Control* o = ControlOf(d->controls[i]);
                    if (o && o != c && o->kind == ControlKind::AutoRadioButton && o->check != BST_UNCHECKED)
                        SetCheck(o, BST_UNCHECKED);
                }
            }
            SetCheck(c, BST_CHECKED);
            break;
        }
        case ControlKind::GroupBox:
        case ControlKind::Unknown: return;
        default: break;
    }
    if (IsButtonKind(c->kind)) Notify(c, BN_CLICKED);
}

namespace {

bool HasCheck(ControlKind k) {
    return k == ControlKind::CheckBox || k == ControlKind::AutoCheckBox || k == ControlKind::RadioButton ||
           k == ControlKind::AutoRadioButton;
}

void SetText(Control* c, const char* text) {
    c->text = text ? text : "";
    Changed(c, kControlText);
}

LRESULT GetText(Control* c, WPARAM size, LPARAM buffer) {
    char* out = reinterpret_cast<char*>(buffer);
    if (!out || size == 0) return 0;
    size_t n = std::min<size_t>(c->text.size(), size - 1);
    // Never half a character: the text is UTF-8, and a cut one would be
    // stored as invalid text (a long path in a profile value).
    while (n > 0 && n < c->text.size() && (static_cast<unsigned char>(c->text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(out, c->text.data(), n);
    out[n] = '\0';
    return static_cast<LRESULT>(n);
}

void FocusNotify(Control* c, bool gained) {
    if (c->kind == ControlKind::ComboBox)
        Notify(c, gained ? CBN_SETFOCUS : CBN_KILLFOCUS);
    else if (c->kind == ControlKind::Edit)
        Notify(c, gained ? EN_SETFOCUS : EN_KILLFOCUS);
}

}  // namespace

LRESULT CALLBACK ControlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Control* c = ControlOf(hwnd);
    if (!c) return DefWindowProcA(hwnd, msg, wParam, lParam);
    switch (msg) {
        case WM_SETTEXT:
            DefWindowProcA(hwnd, msg, wParam, lParam);
            if (c->kind == ControlKind::Edit) {
                // The platform's edit puts the caret before the first
                // character and drops the selection, even when the text
                // stays the same (EM_GETSEL gives 0, 0 under Wine).
                c->selStart = c->selEnd = 0;
                c->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
                Changed(c, kControlText | kControlEditSelection);
                Notify(c, EN_CHANGE);
                return TRUE;
            }
            SetText(c, reinterpret_cast<const char*>(lParam));
            return TRUE;
        case WM_GETTEXT: return GetText(c, wParam, lParam);
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(c->text.size());
        case WM_SETFOCUS: {
            c->gotFocus = true;
            Dialog* d = DialogOf(c->dialog);
            if (d) {
                d->focus = hwnd;
                d->savedFocus = hwnd;
                if (Ui()) Ui()->focusChanged(d->hwnd, hwnd);
            }
            FocusNotify(c, true);
            return 0;
        }
        case WM_KILLFOCUS: {
            Dialog* d = DialogOf(c->dialog);
            if (d && d->focus == hwnd) d->focus = nullptr;
            if (c->kind == ControlKind::ComboBox && c->droppedDown) {
                c->droppedDown = false;
                Changed(c, kControlDropDown);
                Notify(c, CBN_CLOSEUP);
            }
            FocusNotify(c, false);
            return 0;
        }
        case WM_ENABLE: Changed(c, kControlEnabled); return 0;
        case WM_KEYDOWN:
            if (UserDialogKey(hwnd, static_cast<UINT>(wParam), false)) return 0;
            if (wParam == VK_SPACE && IsButtonKind(c->kind)) Click(c);
            return 0;
        case WM_LBUTTONUP:
            if (IsButtonKind(c->kind)) Click(c);
            return 0;
        case BM_GETCHECK: return HasCheck(c->kind) ? c->check : BST_UNCHECKED;
        case BM_SETCHECK:
            if (HasCheck(c->kind)) {
                int v = static_cast<int>(wParam);
                if (v != BST_CHECKED && v != BST_UNCHECKED) v = BST_CHECKED;
                SetCheck(c, v);
            }
            return 0;
        case BM_CLICK: Click(c); return 0;
        default: break;
    }
    if (c->kind == ControlKind::Edit) {
        const int size = static_cast<int>(c->text.size());
        switch (msg) {
            case EM_GETSEL: {
                if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(std::min(c->selStart, c->selEnd));
                if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(std::max(c->selStart, c->selEnd));
                return MAKELONG(std::min(c->selStart, c->selEnd), std::max(c->selStart, c->selEnd));
            }
            case EM_SETSEL: {
                // A start of -1 drops the selection; an end of -1 (or past
                // the text) selects to the end. The caret goes to the end.
                int start = static_cast<int>(static_cast<intptr_t>(wParam));
                int end = static_cast<int>(static_cast<intptr_t>(lParam));
                if (start < 0) {
                    c->selStart = c->selEnd;
                } else {
                    if (end < 0 || end > size) end = size;
                    c->selStart = std::min(start, size);
                    c->selEnd = end;
                }
                Changed(c, kControlEditSelection);
                return 0;
            }
            default: break;
        }
    }
    if (c->kind == ControlKind::ComboBox) {
        switch (msg) {
            case CB_ADDSTRING: {
                const char* s = reinterpret_cast<const char*>(lParam);
                std::string item = s ? s : "";
                size_t at = c->items.size();
                if (c->style & CBS_SORT) {
                    at = 0;
                    while (at < c->items.size() && c->items[at] <= item) ++at;
                    if (c->selection >= static_cast<int>(at)) ++c->selection;
                }
                c->items.insert(c->items.begin() + static_cast<std::ptrdiff_t>(at), item);
                Changed(c, kControlItems);
                return static_cast<LRESULT>(at);
            }
            case CB_GETCOUNT: return static_cast<LRESULT>(c->items.size());
            case CB_GETCURSEL: return c->selection;
            case CB_SETCURSEL: {
                const int index = static_cast<int>(static_cast<intptr_t>(wParam));
                const bool valid = index >= 0 && index < static_cast<int>(c->items.size());
                c->selection = valid ? index : -1;
                c->text = valid ? c->items[static_cast<size_t>(index)] : std::string();
                Changed(c, kControlSelection);
                return valid ? index : CB_ERR;
            }
            case CB_RESETCONTENT:
                c->items.clear();
                c->selection = -1;
                c->text.clear();
                Changed(c, kControlItems | kControlSelection);
                return 0;
            case CB_SHOWDROPDOWN: UserDropDown(hwnd, wParam != 0); return TRUE;
            default: break;
        }
    }
    if (msg == WM_NCDESTROY) {
        LRESULT r = DefWindowProcA(hwnd, msg, wParam, lParam);
        Dialog* d = DialogOf(c->dialog);
        if (d) {
            d->controls.erase(std::remove(d->controls.begin(), d->controls.end(), hwnd), d->controls.end());
            if (d->focus == hwnd) d->focus = nullptr;
            if (d->savedFocus == hwnd) d->savedFocus = nullptr;
        }
        Controls().erase(hwnd);
        return r;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace layer::dialog

namespace layer {

bool IsButtonKind(ControlKind k) {
    switch (k) {
        case ControlKind::PushButton:
        case ControlKind::DefPushButton:
        case ControlKind::CheckBox:
        case ControlKind::AutoCheckBox:
        case ControlKind::RadioButton:
        case ControlKind::AutoRadioButton:
        case ControlKind::OwnerDrawButton: return true;
        default: return false;
    }
}

}  // namespace layer

using namespace layer;
using namespace layer::dialog;

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL /*redraw*/) {
    Control* c = ControlOf(hwnd);
    if (bar != SB_CTL || !c || c->kind != ControlKind::ScrollBar) return 0;
    const int lo = std::min(c->minPos, c->maxPos), hi = std::max(c->minPos, c->maxPos);
    const int old = c->pos;
    c->pos = std::clamp(pos, lo, hi);
    Changed(c, kControlScroll);
    return old;
}

int GetScrollPos(HWND hwnd, int bar) {
    Control* c = ControlOf(hwnd);
    if (bar != SB_CTL || !c || c->kind != ControlKind::ScrollBar) return 0;
    return c->pos;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL /*redraw*/) {
    Control* c = ControlOf(hwnd);
    if (bar != SB_CTL || !c || c->kind != ControlKind::ScrollBar) return FALSE;
    c->minPos = minPos;
    c->maxPos = maxPos;
    c->pos = std::clamp(c->pos, std::min(minPos, maxPos), std::max(minPos, maxPos));
    Changed(c, kControlScroll);
    return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos) {
    Control* c = ControlOf(hwnd);
    if (bar != SB_CTL || !c || c->kind != ControlKind::ScrollBar) {
        if (minPos) *minPos = 0;
        if (maxPos) *maxPos = 0;
        return FALSE;
    }
    if (minPos) *minPos = c->minPos;
    if (maxPos) *maxPos = c->maxPos;
    return TRUE;
}
