// SPDX-License-Identifier: MIT
// The dialog manager: modal dialogs from templates with their modal loop,
// the dialog window class, and the API that reaches controls by id.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/core/core_state.h"
#include "platform/core/dialog_internal.h"
#include "platform/core/resource.h"
#include "platform/services.h"

namespace layer::dialog {

std::map<HWND, std::unique_ptr<Control>>& Controls() {
    static std::map<HWND, std::unique_ptr<Control>> m;
    return m;
}
std::map<HWND, std::unique_ptr<Dialog>>& Dialogs() {
    static std::map<HWND, std::unique_ptr<Dialog>> m;
    return m;
}

Control* ControlOf(HWND hwnd) {
    auto it = Controls().find(hwnd);
    return it == Controls().end() ? nullptr : it->second.get();
}
Dialog* DialogOf(HWND hwnd) {
    auto it = Dialogs().find(hwnd);
    return it == Dialogs().end() ? nullptr : it->second.get();
}

std::function<void(HWND)>& IdleHook() {
    static std::function<void(HWND)> hook;
    return hook;
}

namespace {

int MulDivRound(int value, int num, int den) {
    long long v = static_cast<long long>(value) * num;
    return static_cast<int>(v >= 0 ? (v + den / 2) / den : -((-v + den / 2) / den));
}

LRESULT CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    DLGPROC proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(hwnd, DWLP_DLGPROC));
    if (proc) {
        INT_PTR r = proc(hwnd, msg, wParam, lParam);
        switch (msg) {
            case WM_CTLCOLORSCROLLBAR:
            case WM_INITDIALOG: return r;
            default:
                if (r) return GetWindowLongPtrA(hwnd, DWLP_MSGRESULT);
                break;
        }
    }
    switch (msg) {
        case WM_CLOSE: {
            HWND cancel = GetDlgItem(hwnd, IDCANCEL);
            if (cancel && !IsWindowEnabled(cancel)) return 0;
            PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
            return 0;
        }
        case WM_KEYDOWN: UserDialogKey(hwnd, static_cast<UINT>(wParam), false); return 0;
        case WM_ACTIVATE: {
            // Activation gives the focus back to the control that had it.
            Dialog* d = DialogOf(hwnd);
            if (LOWORD(wParam) != WA_INACTIVE && d && d->savedFocus && IsWindow(d->savedFocus)) {
                SetFocus(d->savedFocus);
                return 0;
            }
            return DefWindowProcA(hwnd, msg, wParam, lParam);
        }
        case WM_SETFOCUS: {
            Dialog* d = DialogOf(hwnd);
            if (d && d->savedFocus && IsWindow(d->savedFocus)) SetFocus(d->savedFocus);
            return 0;
        }
        case WM_CTLCOLORSCROLLBAR: return 0;
        default: return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

void RegisterClasses() {
    // Registering again fails harmlessly; it also brings the classes back
    // after the core was reset.
    WNDCLASSA wc{};
    wc.lpfnWndProc = DialogProc;
    wc.cbWndExtra = DWLP_USER + static_cast<int>(sizeof(LONG_PTR));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    wc.lpszClassName = kDialogClass;
    RegisterClassA(&wc);
    for (const char* name : {"BUTTON", "EDIT", "STATIC", "COMBOBOX", "SCROLLBAR"}) {
        WNDCLASSA cc{};
        cc.lpfnWndProc = ControlProc;
        cc.lpszClassName = name;
        RegisterClassA(&cc);
    }
}

HWND MakeControl(Dialog& d, const DialogItemTemplate& item, HINSTANCE instance) {
    // Position and size each converted by themselves, as MapDialogRect does
    // with each value: converting the far edge would round the size twice.
    RECT r{MulDivRound(item.x, d.baseX, 4), MulDivRound(item.y, d.baseY, 8), 0, 0};
    r.right = r.left + MulDivRound(item.cx, d.baseX, 4);
    r.bottom = r.top + MulDivRound(item.cy, d.baseY, 8);
    ControlKind kind = KindOf(item.className, item.style);
    if (kind == ControlKind::Icon) {
        // An icon control takes the size of its icon.
        if (const Image* icon = FindIcon(item.text.c_str())) {
            r.right = r.left + icon->width;
            r.bottom = r.top + icon->height;
        }
    }
    HMENU id = reinterpret_cast<HMENU>(static_cast<uintptr_t>(static_cast<WORD>(item.id)));
    HWND hwnd = CreateWindowExA(0, item.className.c_str(), kind == ControlKind::Icon ? "" : item.text.c_str(),
                                item.style | WS_CHILD, r.left, r.top, r.right - r.left, r.bottom - r.top, d.hwnd, id,
                                instance, nullptr);
    if (!hwnd) return nullptr;
    auto c = std::make_unique<Control>();
    c->hwnd = hwnd;
    c->dialog = d.hwnd;
    c->id = item.id;
    c->kind = kind;
    c->style = item.style | WS_CHILD;
    c->rect = r;
    c->text = item.text;
    if (kind == ControlKind::ScrollBar) c->maxPos = 100;
    Controls()[hwnd] = std::move(c);
    d.controls.push_back(hwnd);
    return hwnd;
}

// The client area's top-left corner of a window on the screen.
POINT ClientOrigin(HWND hwnd) {
    POINT p{0, 0};
    if (core::Window* w = core::Lookup(hwnd)) p = core::ClientOriginOnScreen(*w);
    return p;
}

bool ParseInt(const std::string& text, bool isSigned, long long& out) {
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        if (*p == '-' && !isSigned) return false;
        negative = *p == '-';
        ++p;
    }
    if (*p < '0' || *p > '9') return false;
    unsigned long long v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + static_cast<unsigned>(*p - '0');
        if (v > 0xFFFFFFFFull) return false;
        ++p;
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != '\0') return false;
    long long s = negative ? -static_cast<long long>(v) : static_cast<long long>(v);
    if (isSigned && (s < INT_MIN || s > INT_MAX)) return false;
    out = s;
    return true;
}

}  // namespace

}  // namespace layer::dialog

// ---------------------------------------------------------------- the API

using namespace layer;
using namespace layer::dialog;

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
    const DialogTemplate* tmpl = FindDialogTemplate(templateName);
    if (!tmpl || !proc) return -1;
    if (owner && !IsWindow(owner)) owner = nullptr;
    if (owner) owner = core::TopLevelOf(owner);
    RegisterClasses();

    auto dialog = std::make_unique<Dialog>();
    Dialog* d = dialog.get();
    d->owner = owner;
    d->fontName = tmpl->fontName;
    d->pointSize = tmpl->pointSize;
    int bx = 0, by = 0;
    if (Ui() && Ui()->baseUnits(tmpl->fontName, tmpl->pointSize, bx, by) && bx > 0 && by > 0) {
        d->baseX = bx;
        d->baseY = by;
    }
    d->clientWidth = MulDivRound(tmpl->cx, d->baseX, 4);
    d->clientHeight = MulDivRound(tmpl->cy, d->baseY, 8);

    const DWORD style = (tmpl->style & ~WS_VISIBLE) & ~static_cast<DWORD>(DS_SETFONT | DS_MODALFRAME);
    const DWORD exStyle = (tmpl->style & DS_MODALFRAME) ? WS_EX_DLGMODALFRAME : 0;
    // The template places the client area relative to the owner's.
    POINT origin = owner ? ClientOrigin(owner) : POINT{0, 0};
    RECT r{origin.x + MulDivRound(tmpl->x, d->baseX, 4), origin.y + MulDivRound(tmpl->y, d->baseY, 8), 0, 0};
    r.right = r.left + d->clientWidth;
    r.bottom = r.top + d->clientHeight;
    AdjustWindowRectEx(&r, style, FALSE, exStyle);

    HWND dlg = CreateWindowExA(exStyle, kDialogClass, tmpl->caption.c_str(), style, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, owner, nullptr, instance, nullptr);
    if (!dlg) return -1;
    d->hwnd = dlg;
    Dialogs()[dlg] = std::move(dialog);
    SetWindowLongPtrA(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    for (const auto& item : tmpl->items) MakeControl(*d, item, instance);
    if (Ui()) Ui()->dialogCreated(dlg);

    HWND first = NextTabStop(*d, nullptr, false);
    if (SendMessageA(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && DialogOf(dlg)) {
        // The procedure may have changed the tab stops (checking a radio
        // button makes it one): the focus goes to the first one now, as it
        // does under Wine.
        first = NextTabStop(*d, nullptr, false);
        if (first && IsWindow(first)) MoveFocusSelecting(d, first);
    }

    const bool disableOwner = owner && IsWindowEnabled(owner);
    if (DialogOf(dlg) && !d->ended) {
        if (disableOwner) EnableWindow(owner, FALSE);
        if (tmpl->style & WS_VISIBLE) ShowWindow(dlg, SW_SHOWNORMAL);
        SetActiveWindow(dlg);
        if (Ui() && DialogOf(dlg)) Ui()->dialogShown(dlg);
        RunModalLoop([dlg]() {
            Dialog* cur = DialogOf(dlg);
            if (!cur || cur->ended || !IsWindow(dlg)) return true;
            if (IdleHook()) {
                MSG m;
                if (!PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE)) IdleHook()(dlg);
                cur = DialogOf(dlg);
                if (!cur || cur->ended || !IsWindow(dlg)) return true;
            }
            return false;
        });
    }

    INT_PTR result = DialogOf(dlg) ? DialogOf(dlg)->result : 0;
    // The owner comes back before the dialog goes, so that activation
    // returns to it and not to some other window.
    if (disableOwner && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (owner && IsWindow(owner) && GetActiveWindow() == dlg) SetActiveWindow(owner);
    if (Ui() && DialogOf(dlg)) Ui()->dialogDestroying(dlg);
    if (IsWindow(dlg)) DestroyWindow(dlg);
    for (auto it = Controls().begin(); it != Controls().end();) {
        if (it->second->dialog == dlg)
            it = Controls().erase(it);
        else
            ++it;
    }
    Dialogs().erase(dlg);
    return result;
}

BOOL EndDialog(HWND dlg, INT_PTR result) {
    Dialog* d = DialogOf(dlg);
    if (!d) return FALSE;
    if (!d->ended) {
        d->ended = true;
        d->result = result;
    }
    // Wake the modal loop so that it sees the end.
    PostMessageA(dlg, WM_NULL, 0, 0);
    return TRUE;
}

HWND GetDlgItem(HWND dlg, int id) {
    if (Dialog* d = DialogOf(dlg)) {
        for (HWND h : d->controls) {
            Control* c = ControlOf(h);
            if (c && c->id == id) return h;
        }
        return nullptr;
    }
    core::Window* w = core::Lookup(dlg);
    if (!w) return nullptr;
    for (HWND h : w->children) {
        core::Window* cw = core::Lookup(h);
        if (cw && static_cast<int>(cw->id) == id) return h;
    }
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    if (Control* c = ControlOf(hwnd)) return c->id;
    core::Window* w = core::Lookup(hwnd);
    return (w && w->isChild()) ? static_cast<int>(w->id) : 0;
}

LRESULT SendDlgItemMessageA(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND ctl = GetDlgItem(dlg, id);
    return ctl ? SendMessageA(ctl, msg, wParam, lParam) : 0;
}

BOOL SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned) {
    char text[16];
    if (isSigned)
        std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    else
        std::snprintf(text, sizeof text, "%u", value);
    HWND ctl = GetDlgItem(dlg, id);
    if (!ctl) return FALSE;
    SendMessageA(ctl, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    return TRUE;
}

UINT GetDlgItemInt(HWND dlg, int id, BOOL* translated, BOOL isSigned) {
    if (translated) *translated = FALSE;
    HWND ctl = GetDlgItem(dlg, id);
    if (!ctl) return 0;
    std::string text;
    if (Control* c = ControlOf(ctl)) {
        text = c->text;
    } else {
        char buf[512] = {};
        SendMessageA(ctl, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf));
        text = buf;
    }
    long long v = 0;
    if (!ParseInt(text, isSigned != FALSE, v)) return 0;
    if (translated) *translated = TRUE;
    return static_cast<UINT>(v);
}

BOOL SetDlgItemTextA(HWND dlg, int id, LPCSTR text) {
    HWND ctl = GetDlgItem(dlg, id);
    if (!ctl) return FALSE;
    SendMessageA(ctl, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""));
    return TRUE;
}

UINT GetDlgItemTextA(HWND dlg, int id, LPSTR buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    HWND ctl = GetDlgItem(dlg, id);
    if (!ctl) return 0;
    return static_cast<UINT>(
        SendMessageA(ctl, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

BOOL CheckDlgButton(HWND dlg, int id, UINT check) {
    HWND ctl = GetDlgItem(dlg, id);
    if (!ctl) return FALSE;
    SendMessageA(ctl, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dlg, int id) { return static_cast<UINT>(SendDlgItemMessageA(dlg, id, BM_GETCHECK, 0, 0)); }

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn) {
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) return FALSE;
    std::string path;
    if (!FileChooser().chooseOpenFile(ofn->hwndOwner, *ofn, path)) return FALSE;
    // A path that does not fit is refused rather than cut.
    if (path.empty() || path.size() + 1 > ofn->nMaxFile) return FALSE;
    std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
    size_t slash = path.find_last_of('/');
    size_t name = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.find_last_of('.');
    ofn->nFileOffset = static_cast<WORD>(std::min<size_t>(name, 0xFFFF));
    ofn->nFileExtension =
        static_cast<WORD>((dot == std::string::npos || dot < name) ? 0 : std::min<size_t>(dot + 1, 0xFFFF));
    return TRUE;
}
