// SPDX-License-Identifier: MIT
// Logical palettes and the palette emulation.
//
// Palettes: the surfaces are 32-bit, but the core can answer as a palette
// display. Realising a logical palette gives each of its reserved
// (PC_RESERVED) entries a slot of an emulated 256-entry system palette whose
// first and last 10 slots are static; a pixel drawn through a device context
// with that palette in the colour of a reserved entry remembers the slot in
// its window's tag byte, and AnimatePalette repaints every pixel of a slot
// whose colour it changes, in every window, and presents them at once.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/core/core_state.h"
#include "platform/core/gdi_internal.h"
#include "platform/core/surface.h"

namespace layer::core {

// False (and nothing to tag) without emulation or a realised palette with
// a slot; drawing then costs what it did before palettes.
bool MakeTagger(HPALETTE palette, Tagger& t) {
    t.n = 0;
    t.active = false;
    if (!PaletteEmulation()) return false;
    Palette* p = FindPalette(palette);
    if (!p || !p->realized) return false;
    bool anySlot = false;
    for (size_t i = 0; i < p->entries.size() && i < 256; ++i) {
        const PALETTEENTRY& e = p->entries[i];
        t.colors[t.n] = Rgb(e.peRed, e.peGreen, e.peBlue);
        t.slots[t.n] = i < p->slots.size() ? p->slots[i] : 0;
        anySlot = anySlot || t.slots[t.n];
        ++t.n;
    }
    t.active = anySlot;
    return anySlot;
}

void StoreTags(Window& w, const uint32_t* slots, int64_t n, int64_t x, int64_t y) {
    if (n <= 0) return;
    SurfaceChanged(w);  // a pixel's tag is part of what the surface holds
    uint8_t* t = TagRow(w, x, y);
    for (int64_t j = 0; j < n; ++j) t[j] = static_cast<uint8_t>(slots[j]);
    Touch(w.taggedBox, x, y, x + n, y + 1);
}

// Slots of n decoded colours, for pictures without a colour table; runs of
// one colour cost a comparison.
void SlotsOfColors(const Tagger& t, const uint32_t* colors, int64_t n, uint32_t* out) {
    uint32_t last = 0;
    uint8_t lastSlot = t.slotOf(0);
    for (int64_t j = 0; j < n; ++j) {
        if (colors[j] != last) {
            last = colors[j];
            lastSlot = t.slotOf(last);
        }
        out[j] = lastSlot;
    }
}

namespace {

// 0x80 in each byte of x that is zero, 0 in every other byte.
inline uint64_t ZeroBytes(uint64_t x) {
    constexpr uint64_t k7f = 0x7F7F7F7F7F7F7F7Full;
    return ~(((x & k7f) + k7f) | x | k7f);
}

// Repaints every tagged pixel whose slot is marked in changed with the
// slot's colour now, in every window, and presents each window's changed
// box at once. With a few changed slots, eight tags are matched at a time
// and only the matching pixels are visited.
void RecolourSlots(const bool* changed) {
    uint64_t patterns[4];
    int few = 0;
    for (int s = 1; s < kSystemSlots; ++s) {
        if (!changed[s]) continue;
        if (few == 4) {
            few = -1;
            break;
        }
        patterns[few++] = 0x0101010101010101ull * static_cast<uint64_t>(s);
    }
    const uint32_t* colors = G().slotColor;
    for (HWND h : AllWindows()) {
        Window* w = Lookup(h);
        if (!w || w->tags.empty() || Empty(w->taggedBox)) continue;
        RECT box = Intersect(w->taggedBox, RECT{0, 0, w->clientWidth, w->clientHeight});
        RECT repainted{};
        for (LONG y = box.top; y < box.bottom; ++y) {
            const uint8_t* t = w->tags.data() + static_cast<int64_t>(y) * w->clientWidth;
            uint32_t* px = w->surface.data() + static_cast<int64_t>(y) * w->clientWidth;
            int64_t lo = -1, hi = -1;
            auto repaint = [&](LONG x) {
                const uint8_t slot = t[x];
                if (!slot || !changed[slot]) return;
                const uint32_t c = colors[slot];
                if (px[x] == c) return;
                px[x] = c;
                if (lo < 0 || x < lo) lo = x;
                if (x + 1 > hi) hi = x + 1;
            };
            LONG x = box.left;
            if (few > 0) {
                for (; x + 8 <= box.right; x += 8) {
                    uint64_t word;
                    std::memcpy(&word, t + x, sizeof word);
                    uint64_t match = 0;
                    for (int k = 0; k < few; ++k) match |= ZeroBytes(word ^ patterns[k]);
                    if (match == 0x8080808080808080ull) {
                        // Inside a run of the slots: eight pixels at once.
                        for (int i = 0; i < 8; ++i) px[x + i] = colors[t[x + i]];
                        if (lo < 0 || x < lo) lo = x;
                        if (x + 8 > hi) hi = x + 8;
                        continue;
                    }
                    // Byte i of the word is the tag of pixel x + i (little-endian order).
                    for (; match; match &= match - 1) {
                        const int byte = __builtin_ctzll(match) >> 3;
                        repaint(x + (std::endian::native == std::endian::little ? byte : 7 - byte));
                    }
                }
            }
            for (; x < box.right; ++x) repaint(x);
            if (lo >= 0) Touch(repainted, lo, y, hi, y + 1);
        }
        if (!Empty(repainted)) SurfaceChanged(*w);
        Present(*w, repainted);
    }
}

}  // namespace

// A palette gives its slots back: its pixels keep their colour but no
// longer follow any entry.
void ReleaseSlots(Palette& p) {
    bool freed[kSystemSlots] = {};
    bool any = false;
    for (uint8_t slot : p.slots)
        if (slot) {
            freed[slot] = true;
            G().slotUsed[slot] = false;
            any = true;
        }
    p.slots.clear();
    p.realized = false;
    if (!any) return;
    for (HWND h : AllWindows()) {
        Window* w = Lookup(h);
        if (!w || w->tags.empty()) continue;
        for (uint8_t& t : w->tags)
            if (freed[t]) t = 0;
    }
}

}  // namespace layer::core

using namespace layer;
using namespace layer::core;

// ---------------------------------------------------------------- palettes

HPALETTE CreatePalette(const LOGPALETTE* lp) {
    if (!lp || lp->palVersion != 0x300 || lp->palNumEntries == 0) return nullptr;
    Palette p;
    p.entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
    uintptr_t h = NewHandleValue();
    G().palettes[h] = std::move(p);
    return reinterpret_cast<HPALETTE>(h);
}

HPALETTE SelectPalette(HDC hdc, HPALETTE pal, BOOL) {
    Dc* dc = FindDc(hdc);
    if (!dc || !FindPalette(pal)) return nullptr;
    HPALETTE old = dc->palette;
    dc->palette = pal;
    return old;
}

// Maps the DC's palette into the system palette. The first realisation of
// a palette maps all its entries (each reserved one to a slot of its own
// while free slots last) and tells every top-level window, the realising
// one included, with WM_PALETTECHANGED; later ones find it mapped and
// return 0. The default palette is the static colours, always mapped.
UINT RealizePalette(HDC hdc) {
    Dc* dc = FindDc(hdc);
    if (!dc || !PaletteEmulation()) return 0;
    Palette* p = FindPalette(dc->palette);
    if (!p || p->stock || p->realized) return 0;
    p->realized = true;
    p->slots.assign(p->entries.size(), 0);
    int next = kFirstFreeSlot;
    for (size_t i = 0; i < p->entries.size(); ++i) {
        const PALETTEENTRY& e = p->entries[i];
        if (!(e.peFlags & PC_RESERVED)) continue;
        while (next < kEndFreeSlots && G().slotUsed[next]) ++next;
        if (next == kEndFreeSlots) break;  // the rest stay plain colours
        G().slotUsed[next] = true;
        G().slotColor[next] = Rgb(e.peRed, e.peGreen, e.peBlue);
        p->slots[i] = static_cast<uint8_t>(next);
    }
    const UINT mapped = static_cast<UINT>(p->entries.size());
    HWND from = dc->hwnd ? TopLevelOf(dc->hwnd) : nullptr;
    for (HWND h : TopLevelWindows()) {
        Window* w = Lookup(h);
        if (w && !w->destroying) SendMessageA(h, WM_PALETTECHANGED, reinterpret_cast<WPARAM>(from), 0);
    }
    return mapped;
}

BOOL AnimatePalette(HPALETTE pal, UINT start, UINT count, const PALETTEENTRY* entries) {
    Palette* p = FindPalette(pal);
    if (!p || p->stock || !entries || start >= p->entries.size()) return FALSE;
    // Only entries made with PC_RESERVED may change; they stay reserved.
    bool changed[kSystemSlots] = {};
    bool any = false;
    for (UINT i = 0; i < count && start + i < p->entries.size(); ++i) {
        PALETTEENTRY& e = p->entries[start + i];
        if (!(e.peFlags & PC_RESERVED)) continue;
        e.peRed = entries[i].peRed;
        e.peGreen = entries[i].peGreen;
        e.peBlue = entries[i].peBlue;
        const uint8_t slot = start + i < p->slots.size() ? p->slots[start + i] : 0;
        const uint32_t c = Rgb(e.peRed, e.peGreen, e.peBlue);
        if (!slot || G().slotColor[slot] == c) continue;
        G().slotColor[slot] = c;
        changed[slot] = true;
        any = true;
    }
    // The screen follows at once, also while the thread is busy.
    if (any && PaletteEmulation()) RecolourSlots(changed);
    return TRUE;
}

UINT GetNearestPaletteIndex(HPALETTE pal, COLORREF color) {
    Palette* p = FindPalette(pal);
    if (!p || p->entries.empty()) return CLR_INVALID;
    const int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    UINT best = 0;
    int bestDistance = -1;
    for (size_t i = 0; i < p->entries.size(); ++i) {
        const PALETTEENTRY& e = p->entries[i];
        const int dr = e.peRed - r, dg = e.peGreen - g, db = e.peBlue - b;
        const int distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<UINT>(i);
        }
    }
    return best;
}

UINT GetPaletteEntries(HPALETTE pal, UINT start, UINT count, PALETTEENTRY* entries) {
    Palette* p = FindPalette(pal);
    if (!p) return 0;
    if (!entries) return static_cast<UINT>(p->entries.size());
    if (start >= p->entries.size()) return 0;
    UINT n = std::min<UINT>(count, static_cast<UINT>(p->entries.size()) - start);
    std::copy_n(p->entries.begin() + start, n, entries);
    return n;
}
