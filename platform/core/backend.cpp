// SPDX-License-Identifier: MIT
// What backend.h offers a toolkit: installing the backend, what it reads of
// windows (views, surfaces, system menus, icons), and the native events it
// hands to the core. Each entry point looks the window up itself, since
// what it calls may send messages.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/core/backend.h"
#include "platform/core/core_state.h"

namespace layer {

using namespace core;

namespace {
Backend* g_backend = nullptr;

int& EmulationSetting() {
    static int on = -1;  // -1: not read from the environment yet
    return on;
}

LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }
}  // namespace

void SetBackend(Backend* backend) { g_backend = backend; }
Backend* CurrentBackend() { return g_backend; }

namespace {
SurfaceMemory* g_surfaceMemory = nullptr;
}  // namespace

void SetSurfaceMemory(SurfaceMemory* memory) { g_surfaceMemory = memory; }
SurfaceMemory* CurrentSurfaceMemory() { return g_surfaceMemory; }

bool PaletteEmulation() {
    int& on = EmulationSetting();
    if (on < 0) {
        const char* v = std::getenv("QUOLBRIX_PALETTE");
        on = v && (std::strcmp(v, "0") == 0 || strcasecmp(v, "off") == 0) ? 0 : 1;
    }
    return on != 0;
}

void SetPaletteEmulation(bool on) { EmulationSetting() = on ? 1 : 0; }

// ---------------------------------------------------------------- what the toolkit reads

bool View(HWND hwnd, WindowView& out) {
    Window* w = Lookup(hwnd);
    if (!w) return false;
    out.title = w->text;
    out.style = w->style;
    const POINT at = ToolkitFramePosition(*w);
    out.x = at.x;
    out.y = at.y;
    out.clientWidth = w->clientWidth;
    out.clientHeight = w->clientHeight;
    if (HasTrackLimits(*w)) {
        out.minTrackWidth = w->limits.ptMinTrackSize.x;
        out.minTrackHeight = w->limits.ptMinTrackSize.y;
        out.maxTrackWidth = std::max(w->limits.ptMinTrackSize.x, w->limits.ptMaxTrackSize.x);
        out.maxTrackHeight = std::max(w->limits.ptMinTrackSize.y, w->limits.ptMaxTrackSize.y);
    } else {
        out.minTrackWidth = out.minTrackHeight = 0;
        out.maxTrackWidth = out.maxTrackHeight = kMaxWindowSide;
    }
    out.show = !(w->style & WS_VISIBLE) ? ShowState::Hidden
               : w->iconic()            ? ShowState::Minimized
               : w->zoomed()            ? ShowState::Maximized
                                        : ShowState::Normal;
    out.enabled = !(w->style & WS_DISABLED);
    out.hasMaximizeItem = false;
    if (!w->isChild() && (w->style & WS_SYSMENU))
        for (const MenuItemInfo& m : SystemMenuItems(hwnd))
            out.hasMaximizeItem = out.hasMaximizeItem || m.id == SC_MAXIMIZE;
    out.icon = w->cls ? IconImage(w->cls->icon) : nullptr;
    return true;
}

bool LastPresentedRect(HWND hwnd, RECT& out) {
    Window* w = Lookup(hwnd);
    if (!w) return false;
    out = w->lastPresented;
    return true;
}

const uint32_t* SurfacePixels(HWND hwnd, int* width, int* height) {
    Window* w = Lookup(hwnd);
    if (width) *width = w ? w->clientWidth : 0;
    if (height) *height = w ? w->clientHeight : 0;
    return w && !w->surface.empty() ? w->surface.data() : nullptr;
}

std::vector<MenuItemInfo> SystemMenuItems(HWND hwnd) {
    std::vector<MenuItemInfo> out;
    Window* w = Lookup(hwnd);
    HMENU menu = SystemMenuOf(hwnd);
    if (!w || !menu) return out;
    // Standard items that cannot act in the window's present state are grayed.
    bool normal = !w->iconic() && !w->zoomed();
    for (const MenuEntry& it : MenuEntries(menu)) {
        MenuItemInfo info;
        info.separator = (it.flags & MF_SEPARATOR) != 0;
        info.id = info.separator ? 0 : static_cast<UINT>(it.id);
        info.text = it.text;
        info.grayed = (it.flags & (MF_GRAYED | MF_DISABLED)) != 0;
        switch (info.id) {
            case SC_RESTORE: info.grayed = info.grayed || normal; break;
            case SC_MOVE: info.grayed = info.grayed || !normal; break;
            case SC_SIZE: info.grayed = info.grayed || !normal || !(w->style & WS_THICKFRAME); break;
            case SC_MINIMIZE: info.grayed = info.grayed || w->iconic() || !(w->style & WS_MINIMIZEBOX); break;
            case SC_MAXIMIZE: info.grayed = info.grayed || w->zoomed() || !(w->style & WS_MAXIMIZEBOX); break;
            default: break;
        }
        out.push_back(info);
    }
    return out;
}

void RegisterIconResource(const char* name, const Image& image) {
    if (!name) return;
    if (HICON h = FindNamedIcon(name)) {
        if (Image* picture = IconPicture(h)) *picture = image;
        return;
    }
    AddNamedIcon(name, image);
}

const Image* IconImage(HICON icon) {
    const Image* picture = IconPicture(icon);
    return picture && !picture->pixels.empty() ? picture : nullptr;
}

// ---------------------------------------------------------------- native events

void NativeActivated(HWND hwnd, bool active) {
    Window* w = Lookup(hwnd);
    if (!w || w->isChild()) return;
    if (active)
        SetActive(hwnd, false);
    else if (GetActiveWindow() == hwnd)
        SetActive(nullptr, false);
}

void NativeShowState(HWND hwnd, ShowState state) {
    Window* w = Lookup(hwnd);
    if (!w || w->isChild()) return;
    switch (state) {
        case ShowState::Hidden: ShowFlag(hwnd, false); break;
        case ShowState::Normal:
            ShowFlag(hwnd, true);
            SetShape(hwnd, Shape::Normal);
            break;
        case ShowState::Minimized:
            ShowFlag(hwnd, true);
            SetShape(hwnd, Shape::Minimized);
            break;
        case ShowState::Maximized:
            ShowFlag(hwnd, true);
            SetShape(hwnd, Shape::Maximized);
            // The limits decide the maximised size; tell the backend when it differs.
            if ((w = Lookup(hwnd))) NotifyChanged(*w, kChangeGeometry);
            break;
    }
}

void NativeMoved(HWND hwnd, int x, int y) {
    Window* w = Lookup(hwnd);
    if (!w || w->isChild()) return;
    const POINT frame = FrameFromToolkitPosition(*w, x, y);
    x = frame.x;
    y = frame.y;
    if (w->iconic()) {
        w->normal = {x, y, x + Width(w->normal), y + Height(w->normal)};
        return;
    }
    ApplyFrame(hwnd, {x, y, x + Width(w->rect), y + Height(w->rect)}, false);
}

void NativeResized(HWND hwnd, int clientWidth, int clientHeight) {
    Window* w = Lookup(hwnd);
    if (!w || w->isChild() || w->iconic()) return;
    Insets in = w->insets();
    RECT want{w->rect.left, w->rect.top, w->rect.left + clientWidth + in.left + in.right,
              w->rect.top + clientHeight + in.top + in.bottom};
    RECT r = WithinLimits(hwnd, want);
    if (!Lookup(hwnd)) return;
    ApplyFrame(hwnd, r, false);
    if ((w = Lookup(hwnd)) && (w->clientWidth != clientWidth || w->clientHeight != clientHeight))
        NotifyChanged(*w, kChangeGeometry);
}

void NativeClose(HWND hwnd) {
    // A disabled window (the owner of a modal dialog) takes no input.
    Window* w = Lookup(hwnd);
    if (w && !(w->style & WS_DISABLED)) PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void NativeExpose(HWND hwnd) {
    if (Lookup(hwnd)) InvalidateRect(hwnd, nullptr, FALSE);
}

void NativeQueryLimits(HWND hwnd) {
    if (Lookup(hwnd)) QueryLimits(hwnd);
}

void NativeMouse(HWND hwnd, UINT msg, int x, int y, WPARAM keys) { PostMessageA(hwnd, msg, keys, MAKELPARAM(x, y)); }

void NativeKey(HWND hwnd, UINT msg, UINT vk, bool shift) {
    SetShiftDown(shift);
    // Shift+F10 is the keyboard's context-menu key, not F10's menu-bar mode:
    // the window gets what the Menu key gives it.
    if (vk == VK_F10 && shift) {
        vk = VK_APPS;
        msg = (msg == WM_SYSKEYDOWN || msg == WM_KEYDOWN) ? WM_KEYDOWN : WM_KEYUP;
    }
    LPARAM lp = 1;  // repeat count
    if (msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP) lp |= 1 << 29;  // Alt held
    if (msg == WM_KEYUP || msg == WM_SYSKEYUP) lp |= static_cast<LPARAM>(3u) << 30;
    PostMessageA(hwnd, msg, vk, lp);
}

std::vector<QueuedKey> TakeQueuedKeys(HWND hwnd) {
    std::vector<QueuedKey> keys;
    HWND top = TopLevelOf(hwnd);
    if (!top) return keys;
    auto isKey = [](UINT m) { return m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP; };
    const std::vector<MSG> taken = TakePostedMessages([&](const MSG& m) {
        return (isKey(m.message) || m.message == WM_CHAR) && m.hwnd && TopLevelOf(m.hwnd) == top;
    });
    for (const MSG& m : taken)
        if (isKey(m.message))
            keys.push_back({m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN, static_cast<UINT>(m.wParam)});
    return keys;
}

void RunPaintLoop(const std::function<bool()>& done) {
    for (;;) {
        if (done()) return;
        if (QuitPending(nullptr)) return;
        MSG m;
        if (TakePaintMessage(m)) {
            DispatchMessageA(&m);
            continue;
        }
        // Woken by input (which stays queued), a new invalid region, a
        // posted quit or the caller's own wake().
        SleepUntilWoken();
    }
}

void RunModalLoop(const std::function<bool()>& done) {
    for (;;) {
        if (done()) return;
        MSG m;
        Waited g = WaitForMessage(m, done);
        if (g == Waited::Interrupted) return;
        if (g == Waited::Quit) {
            PostQuitMessage(static_cast<int>(m.wParam));
            return;
        }
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

}  // namespace layer
