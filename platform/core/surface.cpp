// SPDX-License-Identifier: MIT
// Window surfaces: resizing a window's surface with its client area, the
// surface-changed notes drawing relies on, and the presents that hand
// changed pixels to the backend.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/core/core_state.h"
#include "platform/core/surface.h"
#include "platform/core/window_internal.h"

namespace layer::core {

void ResizeSurface(Window& w) {
    Insets in = w.insets();
    int cw = std::max(0, static_cast<int>(Width(w.rect)) - in.left - in.right);
    int ch = std::max(0, static_cast<int>(Height(w.rect)) - in.top - in.bottom);
    if (cw == w.clientWidth && ch == w.clientHeight && w.surface.size() == static_cast<size_t>(cw) * ch) return;
    // What fits of the old pixels, the class background around them. The
    // background is one row made once and copied row by row: a copy goes at
    // memcpy's pace, a fill of a colour a pixel at a time (a window's first
    // surface was 1 M instructions of it before the first frame).
    const int keepW = std::min(cw, w.clientWidth);
    const int keepH = std::min(ch, w.clientHeight);
    const std::vector<uint32_t> background(static_cast<size_t>(cw), ClassBackground(w));
    const size_t oldW = static_cast<size_t>(std::max(0, w.clientWidth));
    // Row y of the new size from row y of the old one, into dst.
    auto fillRow = [&](uint32_t* dst, int y) {
        const int kept = y < keepH ? keepW : 0;
        if (kept > 0)
            std::memmove(dst, w.surface.data() + static_cast<size_t>(y) * oldW, static_cast<size_t>(kept) * 4);
        std::copy(background.begin() + kept, background.end(), dst + kept);
    };
    if (w.surface.resizeInPlace(static_cast<size_t>(cw) * ch)) {
        // Rows move within the block: when they widen, from the last one up,
        // so that no row lands on one not yet moved; when they narrow, from
        // the first one down.
        auto row = [&](int y) { return w.surface.data() + static_cast<size_t>(y) * cw; };
        if (static_cast<size_t>(cw) >= oldW) {
            for (int y = ch - 1; y >= 0; --y) fillRow(row(y), y);
        } else {
            for (int y = 0; y < ch; ++y) fillRow(row(y), y);
        }
    } else {
        SurfaceBuffer next(static_cast<size_t>(cw) * ch, w.shareSurface);
        for (int y = 0; y < ch; ++y) fillRow(next.data() + static_cast<size_t>(y) * cw, y);
        w.surface.swap(next);
    }
    if (!w.tags.empty()) {
        std::vector<uint8_t> tags(static_cast<size_t>(cw) * ch, 0);
        for (int y = 0; y < std::min(ch, w.clientHeight); ++y)
            std::copy_n(w.tags.begin() + static_cast<long>(y) * w.clientWidth, std::min(cw, w.clientWidth),
                        tags.begin() + static_cast<long>(y) * cw);
        w.tags.swap(tags);
        w.taggedBox.right = std::min<LONG>(w.taggedBox.right, cw);
        w.taggedBox.bottom = std::min<LONG>(w.taggedBox.bottom, ch);
    }
    w.clientWidth = cw;
    w.clientHeight = ch;
    SurfaceChanged(w);
}

void SurfaceChanged(Window& w) {
    static uint64_t last = 0;
    w.surfaceVersion = ++last;
}

namespace {
bool EmptyBox(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
RECT Bounding(const RECT& a, const RECT& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}
// The windows that may hold an erase back.
std::vector<HWND>& HeldWindows() {
    static std::vector<HWND> held;
    return held;
}
}  // namespace

void PresentParts(Window& w, const RECT& r, const RECT* parts, size_t count) {
    if (EmptyBox(r)) return;
    w.lastPresented = r;
    if (w.holdPresents) {
        if (EmptyBox(w.heldBox)) HeldWindows().push_back(w.handle);
        w.heldBox = EmptyBox(w.heldBox) ? r : Bounding(w.heldBox, r);
        return;
    }
    Backend* b = CurrentBackend();
    RECT box = r;
    std::vector<RECT> joined;
    if (!EmptyBox(w.heldBox)) {
        // The held erase goes with this drawing: one more part, or a
        // larger box.
        if (count > 1) {
            joined.assign(parts, parts + count);
            joined.push_back(w.heldBox);
            parts = joined.data();
            count = joined.size();
        }
        box = Bounding(box, w.heldBox);
        w.heldBox = {};
    }
    if (!b || !w.announced) return;
    if (w.isChild())
        b->presentChild(w.handle, box);
    else if (count > 1)
        b->presentParts(w.handle, box, parts, count);
    else
        b->present(w.handle, box);
}

void PresentAllHeld() {
    if (HeldWindows().empty()) return;
    std::vector<HWND> held;
    held.swap(HeldWindows());
    for (HWND h : held) {
        Window* w = Lookup(h);
        if (!w || EmptyBox(w->heldBox)) continue;
        const RECT box = w->heldBox;
        const RECT last = w->lastPresented;
        w->heldBox = {};
        PresentParts(*w, box, nullptr, 0);
        w->lastPresented = last;
    }
}

void Present(Window& w, const RECT& r) { PresentParts(w, r, nullptr, 0); }

}  // namespace layer::core
