// SPDX-License-Identifier: MIT
// Window classes, windows, activation and focus, and the default window
// procedure. Geometry and show state are in window_geometry.cpp.
#include <algorithm>
#include <cstring>

#include "platform/core/core_state.h"
#include "platform/core/window_internal.h"

namespace layer::core {

// Keeps the table of window classes and windows and drives their life cycle by sending messages to
// window procedures. W() holds the shared state, built on first use: classes, windows by handle,
// the active window and the focus. Callers hold handles, and Lookup turns one into a pointer that
// is good until the window is erased. A sent message runs application code that may destroy
// windows or move the focus, so handles are looked up again after sends. CreateWindowExA enters a
// window in the table before its first message, and DestroyWindow removes it after its last. The
// backend is told of a window once it is announced.
WindowState& W() {
    static WindowState s;
    return s;
}

namespace {

// Handles start at 0x10000 and step by 8, so the first two are 0x10000 and 0x10008. ResetWindows
// does not rewind the counter, so a handle kept from before a reset does not come to name a newer
// window.
uintptr_t g_nextHandle = 0x10000;

// Compares without regard to case, but folds only A to Z; bytes outside ASCII must match exactly
// and the locale plays no part.
bool SameName(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// The name may be a string or an atom packed into the pointer value. IS_INTRESOURCE tells them
// apart, and it has to be tested before SameName, which would read the atom as an address.
std::shared_ptr<WindowClass> FindClass(LPCSTR name) {
    if (!name) return nullptr;
    for (auto& c : W().classes) {
        if (IS_INTRESOURCE(name) ? c->atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name))
                                 : SameName(c->name, name))
            return c;
    }
    return nullptr;
}

}  // namespace

// Without a backend the screen counts as 1920 by 1080, so default window sizes can still be worked
// out.
int ScreenWidth() { return CurrentBackend() ? CurrentBackend()->screenWidth() : 1920; }
int ScreenHeight() { return CurrentBackend() ? CurrentBackend()->screenHeight() : 1080; }

// The lower bound is applied last, so it wins if the bounds cross: Clamp(5, 10, 3) first gives 3,
// then 10.
int Clamp(int v, int lo, int hi) {
    if (v > hi) v = hi;
    if (v < lo) v = lo;
    return v;
}

LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }

// Replaces the invalid box with the whole client area, so no merging with the earlier box is
// needed. An erase already asked for is kept even when this call passes false.
void InvalidateAll(Window& w, bool erase) {
    w.invalid = true;
    w.invalidRect = {0, 0, w.clientWidth, w.clientHeight};
    w.erase = w.erase || erase;
    WakeLoop();
}

// The window that becomes active when h stops being it: its owner when
// that can take it, else none.
HWND NextActive(HWND h) {
    Window* w = Lookup(h);
    if (!w) return nullptr;
    Window* o = Lookup(w->owner);
    if (o && !o->destroying && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED)) return o->handle;
    return nullptr;
}

namespace {

// A window counts as its own descendant. The walk follows parents and not owners, so an owned
// popup is not a descendant of its owner.
bool IsDescendant(HWND child, HWND ancestor) {
    for (Window* w = Lookup(child); w; w = Lookup(w->parent))
        if (w->handle == ancestor) return true;
    return false;
}

// First pass of destruction: WM_DESTROY goes to the parent before its children, while the whole
// tree can still be looked up.
void SendDestroy(HWND h) {
    SendMessageA(h, WM_DESTROY, 0, 0);
    Window* w = Lookup(h);
    if (!w) return;
    // The list is copied because a handler may destroy a child, which edits the parent's own list
    // during the loop.
    std::vector<HWND> kids = w->children;
    for (HWND k : kids) {
        Window* c = Lookup(k);
        if (!c) continue;
        // Set before the child gets its message, so that a DestroyWindow call on it from a handler
        // returns FALSE and does not start a second teardown.
        c->destroying = true;
        SendDestroy(k);
    }
}

// Second pass: children are finished before their parent, each getting WM_NCDESTROY as its last
// step before its timers, posted messages, DCs and table entry go.
void FinishDestroy(HWND h) {
    Window* w = Lookup(h);
    if (!w) return;
    std::vector<HWND> kids = w->children;
    for (HWND k : kids) FinishDestroy(k);
    SendMessageA(h, WM_NCDESTROY, 0, 0);
    // The handler may already have removed the window, and w would then point to freed memory.
    if (!(w = Lookup(h))) return;
    KillWindowTimers(h);
    DropPostedMessages(h);
    ReleaseWindowDcs(h);
    if (w->systemMenu) DestroyMenuObject(w->systemMenu);
    if (W().focus == h) W().focus = nullptr;
    if (W().active == h) W().active = nullptr;
    if (Window* p = Lookup(w->parent))
        p->children.erase(std::remove(p->children.begin(), p->children.end(), h), p->children.end());
    // Both values are read now because the erase below frees the Window.
    bool child = w->isChild();
    bool announced = w->announced;
    // The backend is called after the erase, so a Lookup of this handle from inside the callback
    // gives null. A window that was not announced goes without a callback.
    W().windows.erase(reinterpret_cast<uintptr_t>(h));
    if (Backend* b = CurrentBackend(); b && announced) {
        if (child)
            b->childDestroyed(h);
        else
            b->windowDestroyed(h);
    }
}

}  // namespace

namespace {

// The count put in out leaves out the terminator. A null buffer or a size of 0 gives 0 and writes
// nothing to the buffer.
bool TextMessageCopy(const std::string& text, WPARAM size, LPARAM buffer, LRESULT* out) {
    char* buf = reinterpret_cast<char*>(buffer);
    if (!buf || size == 0) {
        *out = 0;
        return true;
    }
    // One byte is kept for the terminator. If the cut falls inside a UTF-8 character, the loop
    // backs up to its first byte: for the bytes 61 C3 A9 and size 3, n starts at 2, sees the
    // continuation byte A9 and drops to 1, so only "a" is copied.
    size_t n = std::min<size_t>(text.size(), size - 1);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
    *out = static_cast<LRESULT>(n);
    return true;
}

// Works on the top-level window above h, so a key or click in a child opens the menu of its frame.
// Nothing happens if that window lacks WS_SYSMENU.
void PopupSystemMenu(HWND h, MenuOpening how) {
    HWND top = TopLevelOf(h);
    Window* w = Lookup(top);
    if (!w || !(w->style & WS_SYSMENU)) return;
    SystemMenuOf(top);
    if (Backend* b = CurrentBackend()) b->popupSystemMenu(top, ClientOriginOnScreen(*w), how);
}

}  // namespace

uintptr_t NewHandleValue() {
    uintptr_t v = g_nextHandle;
    g_nextHandle += 8;
    return v;
}

// The pointer belongs to the table. Null and unknown handles both give null, which lets callers
// test for a destroyed window with the same call.
Window* Lookup(HWND hwnd) {
    if (!hwnd) return nullptr;
    auto it = W().windows.find(reinterpret_cast<uintptr_t>(hwnd));
    return it == W().windows.end() ? nullptr : it->second.get();
}

// Returns a copy of the handles, so a caller may create or destroy windows while going through it,
// provided it looks up each handle again.
std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> out;
    for (auto& [k, w] : W().windows)
        if (!w->isChild()) out.push_back(w->handle);
    return out;
}

std::vector<HWND> AllWindows() {
    std::vector<HWND> out;
    for (auto& [k, w] : W().windows) out.push_back(w->handle);
    return out;
}

bool AnyWindowInvalid() {
    for (auto& [k, w] : W().windows)
        if (w->invalid) return true;
    return false;
}

// Stops at the first window that is not a child, or at a child whose parent can no longer be
// found. An unknown handle gives null.
HWND TopLevelOf(HWND hwnd) {
    Window* w = Lookup(hwnd);
    while (w && w->isChild() && Lookup(w->parent)) w = Lookup(w->parent);
    return w ? w->handle : nullptr;
}

// Does nothing until CreateWindowExA has announced the window, so the backend gets no changes for
// a handle it has not been told about.
void NotifyChanged(const Window& w, unsigned changes) {
    Backend* b = CurrentBackend();
    if (!b || !w.announced) return;
    if (w.isChild())
        b->childChanged(w.handle, changes);
    else
        b->windowChanged(w.handle, changes);
}

// A missing class, a missing brush and a hollow brush all fall back to white.
uint32_t ClassBackground(const Window& w) {
    bool hollow = false;
    if (!w.cls || !w.cls->background) return 0x00FFFFFFu;
    uint32_t c = BrushColor(w.cls->background, &hollow);
    return hollow ? 0x00FFFFFFu : c;
}

// Moves activation in a fixed order: focus leaves the old window, the old window gets WA_INACTIVE,
// the backend is told, then the new one gets WA_ACTIVE. A null hwnd leaves no window active.
void SetActive(HWND hwnd, bool tellBackend) {
    HWND old = W().active;
    if (old == hwnd) return;
    // Stored before any message goes out, so handlers already see the new active window and the
    // checks below can tell whether one of them changed it again.
    W().active = hwnd;
    if (W().focus && old && IsDescendant(W().focus, old)) {
        HWND f = W().focus;
        // Cleared before the message, so that GetFocus inside the handler no longer reports the
        // window that is losing it.
        W().focus = nullptr;
        SendMessageA(f, WM_KILLFOCUS, 0, 0);
    }
    if (Window* o = Lookup(old)) {
        SendMessageA(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, o->iconic() ? 1 : 0), reinterpret_cast<LPARAM>(hwnd));
        if ((o = Lookup(old))) NotifyChanged(*o, kChangeShowState);
    }
    Window* n = Lookup(hwnd);
    // A handler of the messages above may have destroyed the new window or activated another;
    // carrying on would announce an activation that is out of date.
    if (!n || W().active != hwnd) return;
    if (tellBackend && CurrentBackend()) CurrentBackend()->activate(hwnd);
    // About to get the focus: the window may realise its palette now.
    if (PaletteEmulation()) {
        SendMessageA(hwnd, WM_QUERYNEWPALETTE, 0, 0);
        if (!(n = Lookup(hwnd)) || W().active != hwnd) return;
    }
    SendMessageA(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, n->iconic() ? 1 : 0), reinterpret_cast<LPARAM>(old));
}

// Frees all windows and classes at once, without WM_DESTROY or backend callbacks. Window pointers
// obtained earlier are dangling afterwards.
void ResetWindows() {
    W().windows.clear();
    W().classes.clear();
    W().active = nullptr;
    W().focus = nullptr;
    W().defaultPositions = 0;
}

}  // namespace layer::core

using namespace layer;
using namespace layer::core;

// ---------------------------------------------------------------- classes

ATOM RegisterClassA(const WNDCLASSA* wc) {
    NoteGuiThread();
    // A name that is really an atom is refused here, since the class must be stored under a
    // string.
    if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !*wc->lpszClassName)
        return 0;
    // Negative sizes have to be stopped here: CreateWindowExA casts cbWndExtra to size_t, which
    // would turn -1 into a huge allocation.
    if (wc->cbWndExtra < 0 || wc->cbClsExtra < 0 || wc->cbWndExtra > 65536 || wc->cbClsExtra > 65536) return 0;
    // Names that differ only in ASCII case count as duplicates, and the class registered first
    // stays.
    if (FindClass(wc->lpszClassName)) return 0;
    auto c = std::make_shared<WindowClass>();
    c->atom = W().nextAtom++;
    c->name = wc->lpszClassName;
    c->style = wc->style;
    c->proc = wc->lpfnWndProc;
    c->cbClsExtra = wc->cbClsExtra;
    c->cbWndExtra = wc->cbWndExtra;
    c->instance = wc->hInstance;
    c->icon = wc->hIcon;
    c->cursor = wc->hCursor;
    c->background = wc->hbrBackground;
    W().classes.push_back(c);
    return c->atom;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    auto c = FindClass(className);
    if (!c) return FALSE;
    for (auto& [k, w] : W().windows)
        if (w->cls == c) return FALSE;  // windows of the class still exist
    W().classes.erase(std::remove(W().classes.begin(), W().classes.end(), c), W().classes.end());
    return TRUE;
}

// ---------------------------------------------------------------- windows

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    NoteGuiThread();
    auto cls = FindClass(className);
    if (!cls) return nullptr;
    bool child = (style & WS_CHILD) != 0;
    Window* pw = Lookup(parent);
    // A child needs an existing parent. A top-level window may pass null, but a handle that is not
    // null must still name a window.
    if (child && !pw) return nullptr;
    if (parent && !pw) return nullptr;
    // Overlapped windows always have a caption and a border.
    if (!(style & (WS_POPUP | WS_CHILD))) style |= WS_CAPTION;

    auto owned = std::make_unique<Window>();
    Window* w = owned.get();
    w->handle = reinterpret_cast<HWND>(NewHandleValue());
    w->cls = cls;
    w->proc = cls->proc;
    // The show bits are held back from the style and applied by ShowWindow at the end, so the
    // creation messages run on a window that is still hidden and restored.
    DWORD initialState = style & (WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    w->style = style & ~initialState;
    w->exStyle = exStyle;
    w->parent = child ? parent : nullptr;
    // Owners are top-level windows: when a child is passed as parent, the window above it becomes
    // the owner.
    w->owner = child ? nullptr : TopLevelOf(parent);
    // The application's own windows (not its dialogs, boxes or controls)
    // are the ones a backend may put on the screen from their surfaces.
    w->shareSurface = !child && !w->owner;
    // For a child the menu argument carries its control id and not a menu.
    w->id = child ? reinterpret_cast<UINT_PTR>(menu) : 0;
    w->instance = instance;
    w->extra.assign(static_cast<size_t>(cls->cbWndExtra), 0);

    // A default x decides y as well, and whatever y was passed is ignored.
    if (x == CW_USEDEFAULT) {
        if (child) {
            x = y = 0;
        } else {
            // Default positions cascade and wrap after eight windows: k = 0 gives 26, k = 1 gives
            // 52, k = 7 gives 208, and the ninth window is back at 26.
            int k = W().defaultPositions++ % 8;
            x = y = 26 + 26 * k;
        }
    }
    // A default width sets the height too. On a 1920 by 1080 screen a top-level window gets 1440
    // by 810.
    if (width == CW_USEDEFAULT) {
        width = child ? 0 : ScreenWidth() * 3 / 4;
        height = child ? 0 : ScreenHeight() * 3 / 4;
    }
    x = Clamp(x, -kMaxPosition, kMaxPosition);
    y = Clamp(y, -kMaxPosition, kMaxPosition);
    w->rect = {x, y, x + Clamp(width, 0, kMaxWindowSide), y + Clamp(height, 0, kMaxWindowSide)};
    w->normal = w->rect;
    w->limits = DefaultLimits(*w);
    HWND h = w->handle;
    // The window must be in the table before the first message, because its procedure may call
    // functions that look it up. Moving the unique_ptr does not move the Window, so w stays valid.
    W().windows.emplace(reinterpret_cast<uintptr_t>(h), std::move(owned));
    if (child) pw->children.push_back(h);

    CREATESTRUCTA cs{};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.x = x;
    cs.y = y;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    if (!child) {
        // The limits may change the requested size, so they are applied before cx and cy are
        // filled in and WM_NCCREATE is sent. Children skip this.
        RECT r = WithinLimits(h, Lookup(h)->rect);
        if (!(w = Lookup(h))) return nullptr;
        w->rect = w->normal = r;
    }
    cs.cx = static_cast<int>(Width(w->rect));
    cs.cy = static_cast<int>(Height(w->rect));

    // A zero result cancels creation. Only the second destruction pass runs, so the window gets
    // WM_NCDESTROY without WM_DESTROY, and no backend callback as it was not yet announced.
    if (!SendMessageA(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        if (Lookup(h)) {
            Lookup(h)->destroying = true;
            FinishDestroy(h);
        }
        return nullptr;
    }
    if (!(w = Lookup(h))) return nullptr;
    RECT calc = w->rect;
    SendMessageA(h, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&calc));
    if (!(w = Lookup(h))) return nullptr;
    ResizeSurface(*w);
    // Set before the callback, so changes made from here on reach the backend and FinishDestroy
    // will send the matching destroyed call.
    w->announced = true;
    if (Backend* b = CurrentBackend()) {
        if (child)
            b->childCreated(h);
        else
            b->windowCreated(h);
    }
    // By now the backend knows the window, so a refusal takes the full DestroyWindow path.
    if (SendMessageA(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    if (!(w = Lookup(h))) return nullptr;
    SendMessageA(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w->clientWidth, w->clientHeight));
    if (!(w = Lookup(h))) return nullptr;
    POINT org = child ? ClientOriginInParent(*w) : ClientOriginOnScreen(*w);
    SendMessageA(h, WM_MOVE, 0, MAKELPARAM(org.x, org.y));
    if (!(w = Lookup(h))) return nullptr;
    InvalidateAll(*w, true);
    // Minimize is tested first and wins if both state bits were passed. With WS_VISIBLE the window
    // is shown minimized without being activated.
    if (initialState & WS_MINIMIZE)
        ShowWindow(h, (initialState & WS_VISIBLE) ? SW_SHOWMINNOACTIVE : SW_MINIMIZE);
    else if (initialState & WS_MAXIMIZE)
        ShowWindow(h, SW_SHOWMAXIMIZED);
    else if (initialState & WS_VISIBLE)
        ShowWindow(h, SW_SHOW);
    // Handlers run by ShowWindow may have destroyed the window; the caller then gets null and not
    // a dead handle.
    return Lookup(h) ? h : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
    Window* w = Lookup(hwnd);
    // The flag makes a nested call from a handler, for instance in WM_DESTROY, return FALSE and
    // not restart the teardown.
    if (!w || w->destroying) return FALSE;
    w->destroying = true;
    // Windows it owns go first.
    for (HWND o : TopLevelWindows())
        if (Window* ow = Lookup(o); ow && ow->owner == hwnd) DestroyWindow(o);
    // Activation moves on while the window still exists, so it can receive WA_INACTIVE. NextActive
    // picks the owner if that is visible, enabled and not being destroyed itself.
    if (W().active == hwnd || (W().active && IsDescendant(W().active, hwnd))) SetActive(NextActive(hwnd), true);
    // Still needed after the activation step: when a child is destroyed its frame stays active,
    // and the focus may be inside that child.
    if (W().focus && IsDescendant(W().focus, hwnd)) {
        HWND f = W().focus;
        W().focus = nullptr;
        SendMessageA(f, WM_KILLFOCUS, 0, 0);
    }
    if ((w = Lookup(hwnd))) w->style &= ~WS_VISIBLE;
    if (w && !w->isChild()) NotifyChanged(*w, kChangeShowState);
    // For a parent P with a child C the two passes send WM_DESTROY to P, WM_DESTROY to C,
    // WM_NCDESTROY to C, then WM_NCDESTROY to P.
    SendDestroy(hwnd);
    FinishDestroy(hwnd);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) { return Lookup(hwnd) ? TRUE : FALSE; }

LONG GetWindowLongA(HWND hwnd, int index) {
    Window* w = Lookup(hwnd);
    if (!w) return 0;
    if (index >= 0) {
        // The whole LONG must fit in the extra bytes. With 8 of them index 4 passes (4 + 4 = 8),
        // while index 5 gives 0.
        if (static_cast<size_t>(index) + sizeof(LONG) > w->extra.size()) return 0;
        LONG v;
        // Copied with memcpy because the index need not be aligned for a LONG.
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
    }
    switch (index) {
        case GWL_STYLE: return static_cast<LONG>(w->style);
        case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
        case GWLP_ID: return static_cast<LONG>(w->id);
        case GWLP_USERDATA: return static_cast<LONG>(w->userData);
        default: return 0;  // pointers do not fit: use GetWindowLongPtrA
    }
}

// Returns the previous value, but 0 also stands for failure, so the two cannot be told apart by
// the result. The indices that hold pointers are refused, as a LONG is too small for them.
LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
    Window* w = Lookup(hwnd);
    if (!w) return 0;
    if (index >= 0) {
        if (static_cast<size_t>(index) + sizeof(LONG) > w->extra.size()) return 0;
        LONG old;
        std::memcpy(&old, w->extra.data() + index, sizeof old);
        std::memcpy(w->extra.data() + index, &value, sizeof value);
        return old;
    }
    switch (index) {
        case GWL_STYLE:
        case GWL_EXSTYLE:
        case GWLP_ID:
        case GWLP_USERDATA: return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, value));
        default: return 0;
    }
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
    Window* w = Lookup(hwnd);
    if (!w) return 0;
    if (index >= 0) {
        // The same bounds rule as in GetWindowLongA, with the larger LONG_PTR: where that is 8
        // bytes, a class with 8 extra bytes can hold just one, at index 0.
        if (static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) return 0;
        LONG_PTR v;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
    }
    switch (index) {
        case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
        case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
        case GWLP_ID: return static_cast<LONG_PTR>(w->id);
        case GWLP_USERDATA: return w->userData;
        case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
        case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
        default: return 0;
    }
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    Window* w = Lookup(hwnd);
    if (!w) return 0;
    if (index >= 0) {
        if (static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) return 0;
        LONG_PTR old;
        std::memcpy(&old, w->extra.data() + index, sizeof old);
        std::memcpy(w->extra.data() + index, &value, sizeof value);
        return old;
    }
    LONG_PTR old = GetWindowLongPtrA(hwnd, index);
    switch (index) {
        case GWL_STYLE: {
            // The state bits follow ShowWindow and EnableWindow, not this call.
            const DWORD state = WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE | WS_DISABLED | WS_CHILD;
            // Takes the state bits from the old style and the rest from value: a window with
            // WS_VISIBLE and WS_CAPTION that is given WS_POPUP ends up with WS_VISIBLE and
            // WS_POPUP. Keeping WS_CHILD also keeps the choice between parent and owner made at
            // creation.
            w->style = (w->style & state) | (static_cast<DWORD>(value) & ~state);
            NotifyChanged(*w, kChangeSystemMenu | kChangeLimits);
            break;
        }
        case GWL_EXSTYLE: w->exStyle = static_cast<DWORD>(value); break;
        case GWLP_ID: w->id = static_cast<UINT_PTR>(value); break;
        case GWLP_USERDATA: w->userData = value; break;
        case GWLP_WNDPROC:
            // A null procedure is refused and the current one stays, since every message to the
            // window is sent through it.
            if (!value) return 0;
            w->proc = reinterpret_cast<WNDPROC>(value);
            break;
        case GWLP_HINSTANCE: w->instance = reinterpret_cast<HINSTANCE>(value); break;
        default: return 0;
    }
    return old;
}

// The text travels as a message, so a window procedure can store it in its own way or refuse it by
// returning 0.
BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    if (!Lookup(hwnd)) return FALSE;
    return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
    if (!buffer || size <= 0) return 0;
    // Terminated up front, so the caller has a valid empty string when the window is unknown or
    // its procedure ignores WM_GETTEXT.
    buffer[0] = '\0';
    if (!Lookup(hwnd)) return 0;
    return static_cast<int>(
        SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

// A top-level window reports its owner only if it has WS_POPUP; an owned overlapped window gives
// null.
HWND GetParent(HWND hwnd) {
    Window* w = Lookup(hwnd);
    if (!w) return nullptr;
    if (w->isChild()) return w->parent;
    return (w->style & WS_POPUP) ? w->owner : nullptr;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    Window* w = Lookup(hwnd);
    if (!w) return FALSE;
    BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    // Nothing to change means no WM_ENABLE and no notification. The result tells whether the
    // window was disabled before the call, not whether the call worked.
    if ((enable != 0) == !wasDisabled) return wasDisabled;
    if (enable)
        w->style &= ~WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    // A disabled window must not keep the focus, nor may its children. This sends WM_KILLFOCUS,
    // hence the fresh lookup after it.
    if (!enable && W().focus && IsDescendant(W().focus, hwnd)) SetFocus(nullptr);
    if ((w = Lookup(hwnd))) {
        SendMessageA(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
        if ((w = Lookup(hwnd))) NotifyChanged(*w, kChangeEnabled);
    }
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
    Window* w = Lookup(hwnd);
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

// Every parent up to the top-level window must be visible too. Owners are not looked at.
BOOL IsWindowVisible(HWND hwnd) {
    Window* w = Lookup(hwnd);
    if (!w) return FALSE;
    for (; w; w = w->isChild() ? Lookup(w->parent) : nullptr)
        if (!(w->style & WS_VISIBLE)) return FALSE;
    return TRUE;
}

HWND GetActiveWindow() { return W().active; }

// Null means that the window was unknown or a child, but also that no window was active before.
HWND SetActiveWindow(HWND hwnd) {
    HWND old = W().active;
    Window* w = Lookup(hwnd);
    if (!w || w->isChild()) return nullptr;
    SetActive(hwnd, true);
    return old;
}

HWND GetFocus() { return W().focus; }

HWND SetFocus(HWND hwnd) {
    HWND old = W().focus;
    if (!hwnd) {
        W().focus = nullptr;
        if (Lookup(old)) SendMessageA(old, WM_KILLFOCUS, 0, 0);
        return old;
    }
    if (!Lookup(hwnd)) return nullptr;
    HWND top = TopLevelOf(hwnd);
    // WM_ACTIVATE may come back here through DefWindowProcA with the top-level window. That nested
    // call finds it already active, so it does not recurse further, but it does move the focus,
    // which is why old is read again below.
    if (W().active != top) SetActive(top, true);
    if (!Lookup(hwnd)) return nullptr;
    old = W().focus;
    if (old == hwnd) return old;
    W().focus = hwnd;
    if (Lookup(old)) SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    // If the handler of WM_KILLFOCUS moved the focus elsewhere or destroyed this window,
    // WM_SETFOCUS would be wrong and is left out.
    if (Lookup(hwnd) && W().focus == hwnd) SendMessageA(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

// ---------------------------------------------------------------- default procedure

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Lookup(hwnd);
    if (!w) return 0;
    switch (msg) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
            // This is where the initial title is stored, so a procedure that handles WM_NCCREATE
            // without passing it on starts with no text.
            if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) w->text = cs->lpszName;
            return TRUE;
        }
        case WM_CLOSE: DestroyWindow(hwnd); return 0;
        case WM_QUERYENDSESSION: return TRUE;
        case WM_SETTEXT: {
            const char* t = reinterpret_cast<const char*>(lParam);
            w->text = t ? t : "";
            NotifyChanged(*w, kChangeTitle);
            return TRUE;
        }
        case WM_GETTEXT: {
            LRESULT n = 0;
            TextMessageCopy(w->text, wParam, lParam, &n);
            return n;
        }
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
        case WM_PAINT: {
            // The empty pair validates the window; without it the window would stay invalid and be
            // asked to paint again.
            PAINTSTRUCT ps;
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            // Returning 0 reports that the background was not erased.
            if (!w->cls || !w->cls->background) return 0;
            RECT r{0, 0, w->clientWidth, w->clientHeight};
            FillRect(reinterpret_cast<HDC>(wParam), &r, w->cls->background);
            return 1;
        }
        case WM_ACTIVATE:
            // The high word is set by SetActive for a minimized window, which then becomes active
            // without taking the focus.
            if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) SetFocus(hwnd);
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits are masked off because the system uses them itself: 0xF012 becomes
            // 0xF010, which is SC_MOVE.
            switch (wParam & 0xFFF0) {
                case SC_CLOSE: SendMessageA(hwnd, WM_CLOSE, 0, 0); return 0;
                case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
                case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); return 0;
                case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); return 0;
                case SC_MOVE:
                    if (CurrentBackend()) CurrentBackend()->startSystemMove(TopLevelOf(hwnd));
                    return 0;
                case SC_SIZE:
                    if (CurrentBackend()) CurrentBackend()->startSystemResize(TopLevelOf(hwnd));
                    return 0;
                // Alt+Space opens the menu on its first item; F10 (no
                // character) enters the menu-bar mode.
                case SC_KEYMENU:
                    PopupSystemMenu(hwnd, lParam == ' ' ? MenuOpening::Keyboard : MenuOpening::MenuBar);
                    return 0;
                default: return 0;
            }
        case WM_CONTEXTMENU:
            // A child passes it to its parent; a top-level window shows its system menu.
            if (w->isChild()) return SendMessageA(w->parent, WM_CONTEXTMENU, wParam, lParam);
            // lParam -1: Shift+F10 or the Menu key.
            PopupSystemMenu(hwnd, lParam == -1 ? MenuOpening::Keyboard : MenuOpening::Pointer);
            return 0;
        case WM_MBUTTONDOWN: PopupSystemMenu(hwnd, MenuOpening::Pointer); return 0;
        case WM_KEYDOWN:
            // Sent with lParam -1 to mark the keyboard. From a child the message climbs parent by
            // parent, so each procedure on the way can show its own menu.
            if (wParam == VK_APPS) SendMessageA(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), -1);
            if (wParam == VK_F10) PopupSystemMenu(hwnd, MenuOpening::MenuBar);
            return 0;
        case WM_SYSKEYDOWN:
            // Bit 29 is set while Alt is held down. The close is posted and not sent, so the
            // window is not destroyed inside its own key handler.
            if (wParam == VK_F4 && (lParam & (1 << 29))) {
                PostMessageA(TopLevelOf(hwnd), WM_SYSCOMMAND, SC_CLOSE, 0);
                return 0;
            }
            if (wParam == VK_F10 || (wParam == VK_SPACE && (lParam & (1 << 29))))
                SendMessageA(TopLevelOf(hwnd), WM_SYSCOMMAND, SC_KEYMENU, wParam == VK_SPACE ? ' ' : 0);
            return 0;
        default: return 0;
    }
}

// ---------------------------------------------------------------- invalidation

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    std::vector<HWND> targets;
    if (!hwnd)
        targets = TopLevelWindows();
    else if (Lookup(hwnd))
        targets.push_back(hwnd);
    else
        return FALSE;
    for (HWND h : targets) {
        Window* w = Lookup(h);
        // A null handle means every top-level window, and rect is then ignored because it belongs
        // to no single client area.
        RECT r{0, 0, w->clientWidth, w->clientHeight};
        if (rect && hwnd) {
            r.left = std::max(r.left, rect->left);
            r.top = std::max(r.top, rect->top);
            r.right = std::min(r.right, rect->right);
            r.bottom = std::min(r.bottom, rect->bottom);
        }
        // The rectangle has been cut to the client area: {80,40,200,90} in a 100 by 50 window
        // becomes {80,40,100,50}. One that lies wholly outside comes out empty and leaves the
        // window as it was.
        if (r.right <= r.left || r.bottom <= r.top) continue;
        // The new area is merged into one bounding box, which can cover more than was asked for:
        // {0,0,10,10} and {50,50,60,60} give {0,0,60,60}.
        if (w->invalid) {
            w->invalidRect.left = std::min(w->invalidRect.left, r.left);
            w->invalidRect.top = std::min(w->invalidRect.top, r.top);
            w->invalidRect.right = std::max(w->invalidRect.right, r.right);
            w->invalidRect.bottom = std::max(w->invalidRect.bottom, r.bottom);
        } else {
            w->invalidRect = r;
        }
        w->invalid = true;
        w->erase = w->erase || erase;
    }
    WakeLoop();
    return TRUE;
}

// With an invalid box of {10,10,50,50}, {0,0,60,60} clears it along with the pending erase, while
// {0,0,30,60} changes nothing. Both calls return TRUE.
BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    Window* w = Lookup(hwnd);
    if (!w) return FALSE;
    // The invalid region is kept as one box: a rectangle that covers it
    // validates it, a smaller one leaves it.
    if (!rect || (rect->left <= w->invalidRect.left && rect->top <= w->invalidRect.top &&
                  rect->right >= w->invalidRect.right && rect->bottom >= w->invalidRect.bottom)) {
        w->invalid = false;
        w->erase = false;
        w->invalidRect = {};
    }
    return TRUE;
}

// Sends WM_PAINT directly, so painting is done before the call returns. A window hidden by itself
// or by a parent stays invalid and is not painted here.
BOOL UpdateWindow(HWND hwnd) {
    Window* w = Lookup(hwnd);
    if (!w) return FALSE;
    if (w->invalid && IsWindowVisible(hwnd)) SendMessageA(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}
