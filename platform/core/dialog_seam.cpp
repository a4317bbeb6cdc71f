// SPDX-License-Identifier: MIT
// The seam to the toolkit's dialog widgets, as dialog_ui.h describes it: what
// the widgets read of dialogs and controls, and what the user did in them.
#include <algorithm>

#include "platform/core/core_state.h"
#include "platform/core/dialog_internal.h"

namespace layer {

namespace {
DialogUi* g_ui = nullptr;
}  // namespace

using namespace dialog;

void SetDialogUi(DialogUi* ui) { g_ui = ui; }
DialogUi* CurrentDialogUi() { return g_ui; }
void SetModalIdleHook(std::function<void(HWND)> hook) { IdleHook() = std::move(hook); }

bool GetDialogView(HWND dlg, DialogView& out) {
    Dialog* d = DialogOf(dlg);
    if (!d) return false;
    out.hwnd = d->hwnd;
    out.fontName = d->fontName;
    out.pointSize = d->pointSize;
    out.baseX = d->baseX;
    out.baseY = d->baseY;
    out.clientWidth = d->clientWidth;
    out.clientHeight = d->clientHeight;
    out.controls = d->controls;
    return true;
}

bool GetControlView(HWND ctl, ControlView& out) {
    Control* c = ControlOf(ctl);
    if (!c) return false;
    out.hwnd = c->hwnd;
    out.id = c->id;
    out.kind = c->kind;
    out.style = c->style;
    out.rect = c->rect;
    out.text = c->text;
    out.check = c->check;
    out.items = c->items;
    out.selection = c->selection;
    out.droppedDown = c->droppedDown;
    out.minPos = c->minPos;
    out.maxPos = c->maxPos;
    out.pos = c->pos;
    out.selStart = c->selStart;
    out.selEnd = c->selEnd;
    out.enabled = IsWindowEnabled(ctl) != FALSE;
    out.visible = IsWindowVisible(ctl) != FALSE;
    return true;
}

HWND DialogOfControl(HWND ctl) {
    Control* c = ControlOf(ctl);
    return c ? c->dialog : nullptr;
}

bool IsDialogWindow(HWND hwnd) { return DialogOf(hwnd) != nullptr; }

HWND DialogFocus(HWND dlg) {
    Dialog* d = DialogOf(dlg);
    return d ? (d->focus ? d->focus : d->savedFocus) : nullptr;
}

bool ScrollBarColor(HWND bar, uint32_t& rgb) {
    Control* c = ControlOf(bar);
    if (!c || !IsWindow(c->dialog)) return false;
    HDC hdc = GetDC(bar);
    LRESULT r =
        SendMessageA(c->dialog, WM_CTLCOLORSCROLLBAR, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(bar));
    if (hdc) ReleaseDC(bar, hdc);
    if (!r) return false;
    bool hollow = false;
    uint32_t colour = core::BrushColor(reinterpret_cast<HBRUSH>(r), &hollow);
    if (hollow) return false;
    rgb = colour;
    return true;
}

void DrawOwnerDrawn(HWND ctl, bool selected, bool focused) {
    Control* c = ControlOf(ctl);
    if (!c || c->kind != ControlKind::OwnerDrawButton || !IsWindow(c->dialog)) return;
    HDC hdc = GetDC(ctl);
    if (!hdc) return;
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = static_cast<UINT>(c->id);
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = (selected ? ODS_SELECTED : 0) | (focused ? ODS_FOCUS : 0);
    dis.hwndItem = ctl;
    dis.hDC = hdc;
    dis.rcItem = RECT{0, 0, c->rect.right - c->rect.left, c->rect.bottom - c->rect.top};
    SendMessageA(c->dialog, WM_DRAWITEM, static_cast<WPARAM>(c->id), reinterpret_cast<LPARAM>(&dis));
    ReleaseDC(ctl, hdc);
}

// ---------------------------------------------------------------- user input

void UserClicked(HWND ctl) {
    Control* c = ControlOf(ctl);
    if (!c) return;
    if (CanFocus(c->kind) && c->kind != ControlKind::ScrollBar) MoveFocus(DialogOf(c->dialog), ctl);
    Click(ControlOf(ctl));
}

void UserEditedText(HWND ctl, const std::string& text) {
    Control* c = ControlOf(ctl);
    if (!c || c->kind != ControlKind::Edit || text == c->text) return;
    c->text = text;
    c->selStart = std::min(c->selStart, static_cast<int>(text.size()));
    c->selEnd = std::min(c->selEnd, static_cast<int>(text.size()));
    DefWindowProcA(ctl, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c->text.c_str()));
    Notify(c, EN_CHANGE);
}

void UserEditSelection(HWND ctl, int start, int end) {
    Control* c = ControlOf(ctl);
    if (!c || c->kind != ControlKind::Edit) return;
    const int size = static_cast<int>(c->text.size());
    c->selStart = std::clamp(start, 0, size);
    c->selEnd = std::clamp(end, 0, size);
}

void UserSelected(HWND ctl, int index) {
    Control* c = ControlOf(ctl);
    if (!c || c->kind != ControlKind::ComboBox) return;
    if (index < 0 || index >= static_cast<int>(c->items.size())) return;
    const bool changed = index != c->selection;
    c->selection = index;
    c->text = c->items[static_cast<size_t>(index)];
    Changed(c, kControlSelection);
    if (changed) Notify(c, CBN_SELCHANGE);
}

void UserDropDown(HWND ctl, bool open) {
    Control* c = ControlOf(ctl);
    if (!c || c->kind != ControlKind::ComboBox || c->droppedDown == open) return;
    if (open) {
        MoveFocus(DialogOf(c->dialog), ctl);
        c = ControlOf(ctl);
        if (!c) return;
        Notify(c, CBN_DROPDOWN);
        c = ControlOf(ctl);
        if (!c) return;
    }
    c->droppedDown = open;
    Changed(c, kControlDropDown);
    if (!open) Notify(c, CBN_CLOSEUP);
}

void UserScrolled(HWND ctl, int code, int pos) {
    Control* c = ControlOf(ctl);
    if (!c || c->kind != ControlKind::ScrollBar || !IsWindow(c->dialog)) return;
    WORD high = (code == SB_THUMBTRACK || code == SB_THUMBPOSITION) ? static_cast<WORD>(pos) : 0;
    SendMessageA(c->dialog, WM_HSCROLL, MAKEWPARAM(static_cast<WORD>(code), high), reinterpret_cast<LPARAM>(ctl));
    // The thumb stays where the dialog put it; tell the UI in case it moved it.
    if ((c = ControlOf(ctl))) Changed(c, kControlScroll);
}

void UserFocused(HWND ctl) {
    Control* c = ControlOf(ctl);
    if (!c || !CanFocus(c->kind)) return;
    MoveFocus(DialogOf(c->dialog), ctl);
}

}  // namespace layer
