// The dialog manager: modal dialogs from templates, the control window
// classes with their messages and notifications, and the dialog keyboard.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "platform/core/backend.h"
#include "platform/core/dialog_ui.h"
#include "platform/core/resource.h"
#include "platform/core/core_state.h"
#include "platform/services.h"

namespace layer {

namespace {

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

std::map<HWND, std::unique_ptr<Control>>& Controls() {
    static std::map<HWND, std::unique_ptr<Control>> m;
    return m;
}
std::map<HWND, std::unique_ptr<Dialog>>& Dialogs() {
    static std::map<HWND, std::unique_ptr<Dialog>> m;
    return m;
}

DialogUi* g_ui = nullptr;
std::function<void(HWND)>& IdleHook() {
    static std::function<void(HWND)> hook;
    return hook;
}

Control* ControlOf(HWND hwnd) {
    auto it = Controls().find(hwnd);
    return it == Controls().end() ? nullptr : it->second.get();
}
Dialog* DialogOf(HWND hwnd) {
    auto it = Dialogs().find(hwnd);
    return it == Dialogs().end() ? nullptr : it->second.get();
}

void Changed(Control* c, unsigned what) {
    if (g_ui && c && DialogOf(c->dialog)) g_ui->controlChanged(c->hwnd, what);
}

int MulDivRound(int value, int num, int den) {
    long long v = static_cast<long long>(value) * num;
    return static_cast<int>(v >= 0 ? (v + den / 2) / den : -((-v + den / 2) / den));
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
bool HasCheck(ControlKind k) {
    return k == ControlKind::CheckBox || k == ControlKind::AutoCheckBox || k == ControlKind::RadioButton ||
           k == ControlKind::AutoRadioButton;
}
// Controls that can hold the keyboard focus.
bool CanFocus(ControlKind k) {
    return IsButtonKind(k) || k == ControlKind::Edit || k == ControlKind::ComboBox || k == ControlKind::ScrollBar;
}

// Visible and enabled by its own style, whether or not the dialog is shown yet.
bool Usable(HWND hwnd) {
    core::Window* w = core::Lookup(hwnd);
    return w && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED);
}

void Notify(Control* c, WORD code) {
    if (!c || !IsWindow(c->dialog)) return;
    SendMessageA(c->dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(c->id), code), reinterpret_cast<LPARAM>(c->hwnd));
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

// Pushes the focus to ctl: the core's SetFocus sends WM_KILLFOCUS and
// WM_SETFOCUS; when it did not reach the control, they are sent here.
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

// A group: from a WS_GROUP control up to the next one, in template order.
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

// What a click does on the platform's buttons.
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
        case ControlKind::Unknown:
            return;
        default:
            break;
    }
    if (IsButtonKind(c->kind)) Notify(c, BN_CLICKED);
}

void FocusNotify(Control* c, bool gained) {
    if (c->kind == ControlKind::ComboBox)
        Notify(c, gained ? CBN_SETFOCUS : CBN_KILLFOCUS);
    else if (c->kind == ControlKind::Edit)
        Notify(c, gained ? EN_SETFOCUS : EN_KILLFOCUS);
}

LRESULT CALLBACK ControlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Control* c = ControlOf(hwnd);
    if (!c) return DefWindowProcA(hwnd, msg, wParam, lParam);
    switch (msg) {
        case WM_SETTEXT:
            DefWindowProcA(hwnd, msg, wParam, lParam);
            SetText(c, reinterpret_cast<const char*>(lParam));
            if (c->kind == ControlKind::Edit) Notify(c, EN_CHANGE);
            return TRUE;
        case WM_GETTEXT:
            return GetText(c, wParam, lParam);
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(c->text.size());
        case WM_SETFOCUS: {
            c->gotFocus = true;
            Dialog* d = DialogOf(c->dialog);
            if (d) {
                d->focus = hwnd;
                d->savedFocus = hwnd;
                if (g_ui) g_ui->focusChanged(d->hwnd, hwnd);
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
        case WM_ENABLE:
            Changed(c, kControlEnabled);
            return 0;
        case WM_KEYDOWN:
            if (UserDialogKey(hwnd, static_cast<UINT>(wParam), false)) return 0;
            if (wParam == VK_SPACE && IsButtonKind(c->kind)) Click(c);
            return 0;
        case WM_LBUTTONUP:
            if (IsButtonKind(c->kind)) Click(c);
            return 0;
        case BM_GETCHECK:
            return HasCheck(c->kind) ? c->check : BST_UNCHECKED;
        case BM_SETCHECK:
            if (HasCheck(c->kind)) {
                int v = static_cast<int>(wParam);
                if (v != BST_CHECKED && v != BST_UNCHECKED) v = BST_CHECKED;
                SetCheck(c, v);
            }
            return 0;
        case BM_CLICK:
            Click(c);
            return 0;
        default:
            break;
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
            case CB_GETCOUNT:
                return static_cast<LRESULT>(c->items.size());
            case CB_GETCURSEL:
                return c->selection;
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
            case CB_SHOWDROPDOWN:
                UserDropDown(hwnd, wParam != 0);
                return TRUE;
            default:
                break;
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

LRESULT CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    DLGPROC proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(hwnd, DWLP_DLGPROC));
    if (proc) {
        INT_PTR r = proc(hwnd, msg, wParam, lParam);
        switch (msg) {
            case WM_CTLCOLORSCROLLBAR:
            case WM_INITDIALOG:
                return r;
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
        case WM_KEYDOWN:
            UserDialogKey(hwnd, static_cast<UINT>(wParam), false);
            return 0;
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
        case WM_CTLCOLORSCROLLBAR:
            return 0;
        default:
            return DefWindowProcA(hwnd, msg, wParam, lParam);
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
    RECT r{MulDivRound(item.x, d.baseX, 4), MulDivRound(item.y, d.baseY, 8),
           MulDivRound(item.x + item.cx, d.baseX, 4), MulDivRound(item.y + item.cy, d.baseY, 8)};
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

// ---------------------------------------------------------------- seam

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
    LRESULT r = SendMessageA(c->dialog, WM_CTLCOLORSCROLLBAR, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(bar));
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
    DefWindowProcA(ctl, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c->text.c_str()));
    Notify(c, EN_CHANGE);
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
            if (next) MoveFocus(d, next);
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
            SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(button));
            return true;
        }
        case VK_ESCAPE: {
            HWND cancel = GetDlgItem(dlg, IDCANCEL);
            if (cancel && !IsWindowEnabled(cancel)) return true;
            SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
            return true;
        }
        default:
            return false;
    }
}

bool IsButtonKind(ControlKind k) {
    switch (k) {
        case ControlKind::PushButton:
        case ControlKind::DefPushButton:
        case ControlKind::CheckBox:
        case ControlKind::AutoCheckBox:
        case ControlKind::RadioButton:
        case ControlKind::AutoRadioButton:
        case ControlKind::OwnerDrawButton:
            return true;
        default:
            return false;
    }
}

}  // namespace layer

// ---------------------------------------------------------------- the API

using namespace layer;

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
    if (g_ui && g_ui->baseUnits(tmpl->fontName, tmpl->pointSize, bx, by) && bx > 0 && by > 0) {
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
    if (g_ui) g_ui->dialogCreated(dlg);

    HWND first = NextTabStop(*d, nullptr, false);
    if (SendMessageA(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && first && IsWindow(first) &&
        DialogOf(dlg))
        MoveFocus(d, first);

    const bool disableOwner = owner && IsWindowEnabled(owner);
    if (DialogOf(dlg) && !d->ended) {
        if (disableOwner) EnableWindow(owner, FALSE);
        if (tmpl->style & WS_VISIBLE) ShowWindow(dlg, SW_SHOWNORMAL);
        SetActiveWindow(dlg);
        if (g_ui && DialogOf(dlg)) g_ui->dialogShown(dlg);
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
    if (g_ui && DialogOf(dlg)) g_ui->dialogDestroying(dlg);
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
    return static_cast<UINT>(SendMessageA(ctl, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

BOOL CheckDlgButton(HWND dlg, int id, UINT check) {
    HWND ctl = GetDlgItem(dlg, id);
    if (!ctl) return FALSE;
    SendMessageA(ctl, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dlg, int id) {
    return static_cast<UINT>(SendDlgItemMessageA(dlg, id, BM_GETCHECK, 0, 0));
}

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
