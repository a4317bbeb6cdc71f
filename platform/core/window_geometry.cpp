// SPDX-License-Identifier: MIT
// Window geometry and show state: frame insets and client origins, size
// limits (WM_GETMINMAXINFO), moving and sizing, minimising, maximising and
// restoring, showing, and placement.
#include <algorithm>
#include <cstring>

#include "platform/core/core_state.h"
#include "platform/core/window_internal.h"

namespace layer::core {

// True for top-level windows with a sizing border or a full caption. WS_CAPTION is made of two
// bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared: a window with a plain border
// alone does not count.
bool HasTrackLimits(const Window& w) {
    return !w.isChild() && ((w.style & WS_THICKFRAME) || (w.style & WS_CAPTION) == WS_CAPTION);
}

MINMAXINFO DefaultLimits(const Window& w) {
    // Zeroed so that the fields not set below are the same on each call; QueryLimits compares the
    // whole structure byte by byte.
    MINMAXINFO mm{};
    Insets in = w.insets();
    // A maximised frame hangs off the screen by its border on each side. With a border of 4 on a
    // screen 800 wide, the width is 808 and the left edge is at -4. The height uses the side
    // insets too, because the top inset may also hold the caption and menu.
    mm.ptMaxSize = {ScreenWidth() + in.left + in.right, ScreenHeight() + in.left + in.right};
    mm.ptMaxPosition = {-in.left, -in.left};
    if (HasTrackLimits(w))
        mm.ptMinTrackSize = {136, 39};
    else
        mm.ptMinTrackSize = {0, 0};
    mm.ptMaxTrackSize = {ScreenWidth() + 12, ScreenHeight() + 12};
    return mm;
}

POINT ClientOriginInParent(const Window& w) {
    Insets in = w.insets();
    return {w.rect.left + in.left, w.rect.top + in.top};
}

// Moves or sizes a window to the outer frame r (already within limits when
// the caller wanted that) and sends WM_MOVE / WM_SIZE for what changed.
void ApplyFrame(HWND h, RECT r, bool notify) {
    Window* w = Lookup(h);
    if (!w) return;
    // Left and top stay fixed and the far edges follow from the clamped size. An inverted
    // rectangle with left 100 and right 80 has width -20, which becomes 0, so right ends up at
    // 100.
    r.right = r.left + Clamp(Width(r), 0, kMaxWindowSide);
    r.bottom = r.top + Clamp(Height(r), 0, kMaxWindowSide);
    // Both tests must run before w->rect is overwritten.
    bool moved = r.left != w->rect.left || r.top != w->rect.top;
    bool sized = Width(r) != Width(w->rect) || Height(r) != Height(w->rect);
    w->rect = r;
    // The restore rectangle follows the frame only in the normal state. SetShape relies on this:
    // it changes the style bits first, so a maximised frame never replaces the rectangle to go
    // back to.
    if (!w->iconic() && !w->zoomed()) w->normal = r;
    if (sized) {
        ResizeSurface(*w);
        InvalidateAll(*w, true);
    }
    if (notify && (moved || sized)) NotifyChanged(*w, kChangeGeometry);
    if (moved) {
        // WM_MOVE carries the client area's origin, not the frame's corner: relative to the
        // parent's client area for a child, on the screen otherwise.
        POINT p = w->isChild() ? ClientOriginInParent(*w) : ClientOriginOnScreen(*w);
        SendMessageA(h, WM_MOVE, 0, MAKELPARAM(p.x, p.y));
    }
    w = Lookup(h);
    if (sized && w) {
        WPARAM kind = w->iconic() ? SIZE_MINIMIZED : w->zoomed() ? SIZE_MAXIMIZED : SIZE_RESTORED;
        SendMessageA(h, WM_SIZE, kind, MAKELPARAM(w->clientWidth, w->clientHeight));
    }
}

// The outer rectangle r with its size brought within the window's limits.
RECT WithinLimits(HWND h, RECT r) {
    // Asks the window for its limits afresh, so this can run its message handler. Callers must
    // look the handle up again afterwards. Children, and windows without track limits, get r back
    // as it came.
    Window* w = Lookup(h);
    if (!w || w->isChild()) return r;
    MINMAXINFO mm = QueryLimits(h);
    w = Lookup(h);
    if (!w || !HasTrackLimits(*w)) return r;
    // The upper bound is raised to the minimum when a window answers with a maximum below it. With
    // minimum 136 and maximum 100, the range becomes 136 to 136 and the minimum wins.
    r.right = r.left + Clamp(Width(r), mm.ptMinTrackSize.x, std::max(mm.ptMinTrackSize.x, mm.ptMaxTrackSize.x));
    r.bottom = r.top + Clamp(Height(r), mm.ptMinTrackSize.y, std::max(mm.ptMinTrackSize.y, mm.ptMaxTrackSize.y));
    return r;
}

namespace {

// Builds the maximised rectangle from the window's own answer to WM_GETMINMAXINFO, capping the
// size by the track maximum where that applies. If the window goes away during the query a
// rectangle still comes back, so the caller has to check the handle.
RECT MaximizedFrame(HWND h) {
    MINMAXINFO mm = QueryLimits(h);
    Window* w = Lookup(h);
    LONG cx = mm.ptMaxSize.x, cy = mm.ptMaxSize.y;
    if (w && HasTrackLimits(*w)) {
        cx = std::min(cx, mm.ptMaxTrackSize.x);
        cy = std::min(cy, mm.ptMaxTrackSize.y);
    }
    return {mm.ptMaxPosition.x, mm.ptMaxPosition.y, mm.ptMaxPosition.x + cx, mm.ptMaxPosition.y + cy};
}

}  // namespace

// Switches a top-level window between the three states; children, and requests for the current
// state, are ignored. It does not call NotifyChanged for the new state, which ShowWindow and
// SetWindowPlacement do once they are finished.
void SetShape(HWND h, Shape shape) {
    Window* w = Lookup(h);
    if (!w || w->isChild()) return;
    Shape now = w->iconic() ? Shape::Minimized : w->zoomed() ? Shape::Maximized : Shape::Normal;
    if (now == shape) return;
    // Saved only when leaving the normal state. Going from maximised to minimised keeps the
    // earlier rectangle, since w->rect then holds the maximised frame.
    if (now == Shape::Normal) w->normal = w->rect;
    switch (shape) {
        case Shape::Minimized:
            // Remembers which state lies under the minimised one, so that SW_RESTORE can return to
            // maximised and GetWindowPlacement can report it.
            w->restoreMaximized = now == Shape::Maximized;
            w->style = (w->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
            // A minimised window keeps its surface and client size; only the
            // state changes.
            SendMessageA(h, WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(w->clientWidth, w->clientHeight));
            break;
        case Shape::Maximized: {
            // The style changes before the frame does, because ApplyFrame reads it to choose the
            // WM_SIZE kind and to decide whether to update the restore rectangle.
            w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
            RECT r = MaximizedFrame(h);
            if (!(w = Lookup(h))) return;
            // ApplyFrame sends WM_SIZE only when the size differs. A change of state must be
            // announced even at equal size, as when a maximised window was minimised and comes
            // back, so that case is noted here and the message sent below.
            bool sameSize = Width(r) == Width(w->rect) && Height(r) == Height(w->rect);
            ApplyFrame(h, r, false);
            if (sameSize && (w = Lookup(h)))
                SendMessageA(h, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(w->clientWidth, w->clientHeight));
            break;
        }
        case Shape::Normal: {
            w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
            w->restoreMaximized = false;
            // The saved rectangle may predate the window's current limits, or have been set while
            // it was minimised, so it is fitted again.
            RECT r = WithinLimits(h, w->normal);
            if (!(w = Lookup(h))) return;
            bool sameSize = Width(r) == Width(w->rect) && Height(r) == Height(w->rect);
            ApplyFrame(h, r, false);
            if (sameSize && (w = Lookup(h)))
                SendMessageA(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w->clientWidth, w->clientHeight));
            break;
        }
    }
    if ((w = Lookup(h))) InvalidateAll(*w, true);
}

void ShowFlag(HWND h, bool visible) {
    Window* w = Lookup(h);
    // Asking for the visibility the window already has does nothing and sends no message.
    if (!w || ((w->style & WS_VISIBLE) != 0) == visible) return;
    // Sent before the style bit changes, so a handler still sees the old visibility.
    SendMessageA(h, WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
    if (!(w = Lookup(h))) return;
    if (visible)
        w->style |= WS_VISIBLE;
    else
        w->style &= ~WS_VISIBLE;
    if (visible) InvalidateAll(*w, true);
}

Insets FrameInsets(DWORD style, DWORD exStyle, bool menu) {
    int frame = 0;
    // The styles are tried from the strongest border down and only the first match counts; the
    // widths are not added together. Caption and menu then add to the top inset alone.
    if (style & WS_THICKFRAME)
        frame = kSizingFrame;
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        frame = kDialogFrame;
    else if (style & WS_BORDER)
        frame = kThinBorder;
    Insets in{frame, frame, frame, frame};
    if ((style & WS_CAPTION) == WS_CAPTION) in.top += kCaption;
    if (menu) in.top += kMenuBar;
    return in;
}

POINT ClientOriginOnScreen(const Window& w) {
    POINT p = ClientOriginInParent(w);
    // Climbs from child to parent, adding each parent's client origin, until it has added a
    // top-level window, whose rectangle is already in screen coordinates. A child client origin of
    // (10, 20) in a parent whose client area starts at (104, 130) gives (114, 150). A parent that
    // cannot be found ends the walk with the sum so far.
    for (const Window* cur = &w; cur->isChild();) {
        const Window* parent = Lookup(cur->parent);
        if (!parent) break;
        POINT o = ClientOriginInParent(*parent);
        p.x += o.x;
        p.y += o.y;
        cur = parent;
    }
    return p;
}

namespace {

// The insets the toolkit takes for every window it puts in a window
// manager's frame, or null when the window's own frame is where it goes.
bool DecoratedShift(const Window& w, POINT& shift) {
    if (w.isChild() || (w.style & WS_CAPTION) != WS_CAPTION) return false;
    const Insets in = w.insets();
    const Insets ref = FrameInsets(WS_OVERLAPPEDWINDOW, 0, false);
    // The difference between the window's own insets and the assumed ones. Adding it to the frame
    // corner makes the client area land in the right place once the assumed insets are applied. A
    // menu, for example, moves the position down by kMenuBar; a plain overlapped window gives
    // zero.
    shift = {in.left - ref.left, in.top - ref.top};
    return true;
}

}  // namespace

POINT ToolkitFramePosition(const Window& w) {
    POINT p{w.rect.left, w.rect.top};
    POINT shift;
    if (DecoratedShift(w, shift)) p = {p.x + shift.x, p.y + shift.y};
    return p;
}

// The inverse of ToolkitFramePosition: it subtracts the same shift, so a position converted there
// and back is unchanged as long as the styles and menu are.
POINT FrameFromToolkitPosition(const Window& w, int x, int y) {
    POINT p{x, y};
    POINT shift;
    if (DecoratedShift(w, shift)) p = {p.x - shift.x, p.y - shift.y};
    return p;
}

// Starts from the defaults, lets the window edit them in place through WM_GETMINMAXINFO, and
// caches the answer in w->limits. An unknown handle gives all zeros.
MINMAXINFO QueryLimits(HWND hwnd) {
    Window* w = Lookup(hwnd);
    if (!w) return {};
    MINMAXINFO mm = DefaultLimits(*w);
    SendMessageA(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mm));
    if ((w = Lookup(hwnd))) {
        bool changed = std::memcmp(&mm, &w->limits, sizeof mm) != 0;
        w->limits = mm;
        // Reported only when the answer differs from the cached one, so frequent queries stay
        // cheap for whoever is notified.
        if (changed) NotifyChanged(*w, kChangeLimits);
    }
    return mm;
}

}  // namespace layer::core

using namespace layer;
using namespace layer::core;

// ---------------------------------------------------------------- geometry

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
    // Grows a client rectangle in place to the outer frame that would surround it. No window is
    // needed, only the styles, and the menu counts as a single row.
    if (!rect) return FALSE;
    Insets in = FrameInsets(style, exStyle, menu != 0);
    rect->left -= in.left;
    rect->top -= in.top;
    rect->right += in.right;
    rect->bottom += in.bottom;
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    Window* w = Lookup(hwnd);
    if (!w || !rect) return FALSE;
    *rect = {0, 0, w->clientWidth, w->clientHeight};
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    Window* w = Lookup(hwnd);
    if (!w || !rect) return FALSE;
    *rect = w->rect;
    // A child's rectangle is stored relative to its parent's client area, so the parent's client
    // origin on screen is added to all four edges. Top-level rectangles are returned as stored.
    if (w->isChild()) {
        Window* p = Lookup(w->parent);
        POINT o = p ? ClientOriginOnScreen(*p) : POINT{0, 0};
        rect->left += o.x;
        rect->right += o.x;
        rect->top += o.y;
        rect->bottom += o.y;
    }
    return TRUE;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* wp) {
    Window* w = Lookup(hwnd);
    if (!w || !wp) return FALSE;
    wp->length = sizeof(WINDOWPLACEMENT);
    wp->flags = w->iconic() && w->restoreMaximized ? WPF_RESTORETOMAXIMIZED : 0;
    wp->showCmd = w->iconic() ? SW_SHOWMINIMIZED : w->zoomed() ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    wp->ptMinPosition = w->minPos;
    wp->ptMaxPosition = w->maxPos;
    // While minimised or maximised, the current frame is not the one to restore, so the saved
    // rectangle is given instead.
    wp->rcNormalPosition = (w->iconic() || w->zoomed()) ? w->normal : w->rect;
    return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* wp) {
    Window* w = Lookup(hwnd);
    // The caller must have filled in length; a structure of another size is refused before
    // anything changes.
    if (!w || !wp || wp->length != sizeof(WINDOWPLACEMENT)) return FALSE;
    w->minPos = wp->ptMinPosition;
    w->maxPos = wp->ptMaxPosition;
    RECT r = WithinLimits(hwnd, wp->rcNormalPosition);
    if (!(w = Lookup(hwnd))) return FALSE;
    // Outside the normal state only the saved rectangle changes, and the visible frame stays put
    // until the window is restored.
    if (w->iconic() || w->zoomed()) {
        w->normal = r;
        if (w->iconic()) w->restoreMaximized = (wp->flags & WPF_RESTORETOMAXIMIZED) != 0;
        NotifyChanged(*w, kChangeGeometry);
    } else {
        ApplyFrame(hwnd, r, true);
    }
    // The state follows showCmd; showing and activation stay as they are.
    switch (wp->showCmd) {
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE: SetShape(hwnd, Shape::Minimized); break;
        case SW_SHOWMAXIMIZED: SetShape(hwnd, Shape::Maximized); break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
        case SW_SHOWNOACTIVATE:
        case SW_SHOWDEFAULT: SetShape(hwnd, Shape::Normal); break;
        default: break;
    }
    if ((w = Lookup(hwnd))) NotifyChanged(*w, kChangeGeometry | kChangeShowState);
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    (void)insertAfter;  // one z-order group: every window is "top" once activated
    Window* w = Lookup(hwnd);
    if (!w) return FALSE;
    // Parts the caller leaves out through the flags come from this rectangle. For a minimised
    // window that is the one it will restore to.
    RECT base = w->iconic() ? w->normal : w->rect;
    RECT r = base;
    if (!(flags & SWP_NOMOVE)) {
        // Bounding the position first keeps the sums below from overflowing. Moving a 100 by 50
        // window to (50, 40) gives right 150 and bottom 90.
        x = Clamp(x, -kMaxPosition, kMaxPosition);
        y = Clamp(y, -kMaxPosition, kMaxPosition);
        r.right = x + Width(base);
        r.bottom = y + Height(base);
        r.left = x;
        r.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        r.right = r.left + Clamp(cx, 0, kMaxWindowSide);
        r.bottom = r.top + Clamp(cy, 0, kMaxWindowSide);
        r = WithinLimits(hwnd, r);
        if (!(w = Lookup(hwnd))) return FALSE;
    }
    // Whatever moved or not, the limits may have changed since they were
    // last asked for (the window manager keeps its own copy of them).
    if (!w->isChild() && (flags & SWP_NOSIZE)) {
        QueryLimits(hwnd);
        if (!(w = Lookup(hwnd))) return FALSE;
    }
    if (w->iconic()) {
        w->normal = r;
        NotifyChanged(*w, kChangeGeometry);
    } else if (r.left != w->rect.left || r.top != w->rect.top || r.right != w->rect.right ||
               r.bottom != w->rect.bottom) {
        ApplyFrame(hwnd, r, true);
    }
    if (flags & SWP_SHOWWINDOW) ShowFlag(hwnd, true);
    if (flags & SWP_HIDEWINDOW) ShowFlag(hwnd, false);
    if ((w = Lookup(hwnd)) && (flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW))) NotifyChanged(*w, kChangeShowState);
    // Any visible top-level window is activated unless SWP_NOACTIVATE is given, even if the call
    // only moved it. Visibility is read after the show and hide flags were applied, so a window
    // just hidden is left out.
    if ((w = Lookup(hwnd)) && !w->isChild() && (w->style & WS_VISIBLE) && !(flags & SWP_NOACTIVATE)) {
        if (W().active == hwnd) {
            if (CurrentBackend()) CurrentBackend()->activate(hwnd);  // brings it to the front
        } else {
            SetActive(hwnd, true);
        }
    }
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Returns whether the window was visible before the call, not whether the call succeeded. Each
// command is reduced to a visibility change, a state change and an activation choice; the
// notification and activation come last, once the state is settled.
BOOL ShowWindow(HWND hwnd, int cmd) {
    Window* w = Lookup(hwnd);
    if (!w) return FALSE;
    BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    bool top = !w->isChild();
    bool activate = false, deactivate = false;
    switch (cmd) {
        case SW_HIDE:
            if (!wasVisible) return FALSE;
            deactivate = true;
            ShowFlag(hwnd, false);
            break;
        case SW_SHOWNORMAL:
        case SW_SHOWDEFAULT:
            ShowFlag(hwnd, true);
            SetShape(hwnd, Shape::Normal);
            activate = true;
            break;
        case SW_RESTORE:
            ShowFlag(hwnd, true);
            SetShape(hwnd, w->iconic() && w->restoreMaximized ? Shape::Maximized : Shape::Normal);
            activate = true;
            break;
        case SW_SHOW:
            ShowFlag(hwnd, true);
            activate = true;
            break;
        case SW_SHOWNOACTIVATE:
            ShowFlag(hwnd, true);
            SetShape(hwnd, Shape::Normal);
            break;
        case SW_SHOWNA: ShowFlag(hwnd, true); break;
        // Differs from SW_MINIMIZE below only in activation: this one makes the minimised window
        // active, the other passes activation on.
        case SW_SHOWMINIMIZED:
            ShowFlag(hwnd, true);
            SetShape(hwnd, Shape::Minimized);
            activate = true;
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
            ShowFlag(hwnd, true);
            SetShape(hwnd, Shape::Minimized);
            deactivate = true;
            break;
        case SW_SHOWMAXIMIZED:
            ShowFlag(hwnd, true);
            SetShape(hwnd, Shape::Maximized);
            activate = true;
            break;
        default: return FALSE;
    }
    // The limits may have changed since they were last asked for (a window
    // may change its answer at any time): the backend gets them again.
    if (top) QueryLimits(hwnd);
    if (!(w = Lookup(hwnd))) return wasVisible;
    NotifyChanged(*w, kChangeShowState | kChangeGeometry);
    if (top && activate) {
        if (W().active == hwnd) {
            if (CurrentBackend()) CurrentBackend()->activate(hwnd);
        } else {
            SetActive(hwnd, true);
        }
    } else if (top && deactivate && W().active == hwnd) {
        SetActive(NextActive(hwnd), true);
    }
    return wasVisible;
}

BOOL IsIconic(HWND hwnd) {
    Window* w = Lookup(hwnd);
    return w && w->iconic() ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
    Window* w = Lookup(hwnd);
    return w && w->zoomed() ? TRUE : FALSE;
}
