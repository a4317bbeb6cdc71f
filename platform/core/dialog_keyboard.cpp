// SPDX-License-Identifier: MIT
// The dialog keyboard: Tab and Shift+Tab through the tab stops, the arrow
// keys within a group, Enter for the default button, Escape for Cancel, and
// moving the focus between controls.
#include <algorithm>

#include "platform/core/dialog_internal.h"

namespace layer::dialog {

namespace {

HWND NextInGroup(const Dialog& d, HWND from, bool backward) {
    size_t index = IndexOf(d, from);
    if (index >= d.controls.size()) return nullptr;
    size_t first, last;
    GroupBounds(d, index, first, last);
    const size_t count = last - first + 1;
    for (size_t step = 1; step < count; ++step) {
        size_t offset = index - first;
        size_t i = first + (backward ? (offset + count - step) % count : (offset + step) % count);
        Control* c = ControlOf(d.controls[i]);
        if (c && CanFocus(c->kind) && Usable(c->hwnd)) return c->hwnd;
    }
    return nullptr;
}

}  // namespace

void MoveFocus(Dialog* d, HWND ctl) {
    if (!d || !ctl || d->focus == ctl) return;
    HWND old = d->focus;
    Control* c = ControlOf(ctl);
    if (c) c->gotFocus = false;
    SetFocus(ctl);
    if (c && !c->gotFocus && DialogOf(d->hwnd)) {
        if (old && IsWindow(old)) SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(ctl), 0);
        SendMessageA(ctl, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    }
}

void MoveFocusSelecting(Dialog* d, HWND ctl) {
    if (!d || !ctl) return;
    const HWND dlg = d->hwnd;
    Control* c = ControlOf(ctl);
    if (c && c->kind == ControlKind::Edit) SendMessageA(ctl, EM_SETSEL, 0, -1);
    if ((d = DialogOf(dlg))) MoveFocus(d, ctl);
}

void GroupBounds(const Dialog& d, size_t index, size_t& first, size_t& last) {
    first = index;
    while (first > 0) {
        Control* c = ControlOf(d.controls[first]);
        if (c && (c->style & WS_GROUP)) break;
        --first;
    }
    last = index;
    while (last + 1 < d.controls.size()) {
        Control* next = ControlOf(d.controls[last + 1]);
        if (next && (next->style & WS_GROUP)) break;
        ++last;
    }
}

size_t IndexOf(const Dialog& d, HWND ctl) {
    auto it = std::find(d.controls.begin(), d.controls.end(), ctl);
    return static_cast<size_t>(it - d.controls.begin());
}

HWND NextTabStop(const Dialog& d, HWND from, bool backward) {
    const size_t n = d.controls.size();
    if (n == 0) return nullptr;
    size_t start = IndexOf(d, from);
    for (size_t step = 1; step <= n; ++step) {
        size_t i;
        if (start >= n)
            i = backward ? n - step : step - 1;
        else
            i = backward ? (start + n - step) % n : (start + step) % n;
        Control* c = ControlOf(d.controls[i]);
        if (c && (c->style & WS_TABSTOP) && CanFocus(c->kind) && Usable(c->hwnd)) return c->hwnd;
    }
    return nullptr;
}

}  // namespace layer::dialog

namespace layer {

using namespace dialog;

bool UserDialogKey(HWND hwnd, UINT vk, bool shift) {
    Dialog* d = DialogOf(hwnd);
    Control* c = nullptr;
    if (!d) {
        c = ControlOf(hwnd);
        if (!c) return false;
        d = DialogOf(c->dialog);
        if (!d) return false;
    }
    HWND dlg = d->hwnd;
    HWND focus = d->focus ? d->focus : d->savedFocus;
    Control* fc = ControlOf(focus);
    switch (vk) {
        case VK_TAB: {
            HWND next = NextTabStop(*d, focus, shift);
            if (next) MoveFocusSelecting(d, next);
            return true;
        }
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
            if (!fc || !IsButtonKind(fc->kind)) return false;
            HWND next = NextInGroup(*d, focus, vk == VK_LEFT || vk == VK_UP);
            if (!next) return true;
            MoveFocus(d, next);
            Control* nc = ControlOf(next);
            if (nc && nc->kind == ControlKind::AutoRadioButton) Click(nc);
            return true;
        }
        case VK_RETURN: {
            if (fc && IsPushKind(fc->kind)) {
                Notify(fc, BN_CLICKED);
                return true;
            }
            int id = IDOK;
            HWND button = nullptr;
            for (HWND h : d->controls) {
                Control* b = ControlOf(h);
                if (b && b->kind == ControlKind::DefPushButton) {
                    id = b->id;
                    button = h;
                    break;
                }
            }
            if (!button) button = GetDlgItem(dlg, IDOK);
            if (button && !IsWindowEnabled(button)) return true;
            SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                         reinterpret_cast<LPARAM>(button));
            return true;
        }
        case VK_ESCAPE: {
            HWND cancel = GetDlgItem(dlg, IDCANCEL);
            if (cancel && !IsWindowEnabled(cancel)) return true;
            SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
            return true;
        }
        default: return false;
    }
}

}  // namespace layer
