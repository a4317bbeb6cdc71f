// Device contexts on window surfaces, brushes, palettes and icons; DIB
// drawing is in dib.cpp and blit.cpp.
//
// Everything drawn through a device context is handed to the backend from
// the drawing call itself, so the screen follows even while the thread is
// busy and no message loop runs. Only pixels that changed are handed on.
//
// Palettes: the surfaces are 32-bit, but the core can answer as a palette
// display. Realising a logical palette gives each of its reserved
// (PC_RESERVED) entries a slot of an emulated 256-entry system palette whose
// first and last 10 slots are static; a pixel drawn through a device context
// with that palette in the colour of a reserved entry remembers the slot in
// its window's tag byte, and AnimatePalette repaints every pixel of a slot
// whose colour it changes, in every window, and presents them at once.
#include <strings.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/core/core_state.h"
#include "platform/core/gdi_internal.h"
#include "platform/core/surface.h"

namespace layer::core {

namespace {

// The platform's 20-colour default palette.
const PALETTEENTRY kDefaultPalette[20] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};

void MakeStock() {
    if (G().stock[DEFAULT_PALETTE]) return;
    const COLORREF colors[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128), RGB(64, 64, 64),
                               RGB(0, 0, 0)};
    for (int i = WHITE_BRUSH; i <= BLACK_BRUSH; ++i) {
        uintptr_t h = NewHandleValue();
        G().brushes[h] = Brush{colors[i], false, true};
        G().stock[i] = reinterpret_cast<HGDIOBJ>(h);
    }
    uintptr_t h = NewHandleValue();
    G().brushes[h] = Brush{0, true, true};
    G().stock[NULL_BRUSH] = reinterpret_cast<HGDIOBJ>(h);
    h = NewHandleValue();
    Palette& def = G().palettes[h];
    def.entries.assign(std::begin(kDefaultPalette), std::end(kDefaultPalette));
    def.stock = true;
    G().stock[DEFAULT_PALETTE] = reinterpret_cast<HGDIOBJ>(h);
    h = NewHandleValue();
    G().icons[h] = Icon{{}, true};
    G().stockIcon = reinterpret_cast<HICON>(h);
    h = NewHandleValue();
    G().icons[h] = Icon{{}, true};
    G().stockCursor = reinterpret_cast<HCURSOR>(h);
}

}  // namespace

const Palette& PaletteOrDefault(HPALETTE p) {
    MakeStock();
    if (Palette* pal = FindPalette(p)) return *pal;
    return G().palettes[Key(G().stock[DEFAULT_PALETTE])];
}

namespace {

HDC NewDc(HWND hwnd, bool paint, RECT clip) {
    MakeStock();
    uintptr_t h = NewHandleValue();
    Dc dc;
    dc.hwnd = hwnd;
    dc.paint = paint;
    dc.clip = clip;
    dc.palette = static_cast<HPALETTE>(G().stock[DEFAULT_PALETTE]);
    G().dcs[h] = dc;
    return reinterpret_cast<HDC>(h);
}

}  // namespace

// The window a DC draws on and the rectangle it may draw in. False for a
// DC that is not valid or whose window is gone; a screen DC gives a valid
// target with no window (drawing there has no effect). base, when given,
// is the rectangle before the DC's own clipping (IntersectClipRect).
bool Target(HDC hdc, Dc*& dc, Window*& w, RECT& clip, RECT* base) {
    dc = FindDc(hdc);
    if (!dc) return false;
    w = nullptr;
    clip = {};
    if (base) *base = {};
    if (!dc->hwnd) return true;
    w = Lookup(dc->hwnd);
    if (!w) return false;
    clip = Intersect(dc->clip, RECT{0, 0, w->clientWidth, w->clientHeight});
    if (base) *base = clip;
    if (dc->narrowed) clip = Intersect(clip, dc->narrow);
    return true;
}

namespace {

// One line of n pixels in colour c, as Store does it.
void StoreFill(uint32_t* dst, uint32_t c, int64_t n, int64_t x, int64_t y, RECT& changed) {
    int64_t a = 0;
    while (a < n && dst[a] == c) ++a;
    if (a == n) return;
    int64_t b = n;
    while (b > a && dst[b - 1] == c) --b;
    std::fill(dst + a, dst + b, c);
    Touch(changed, x + a, y, x + b, y + 1);
}

}  // namespace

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

uint32_t ResolveColor(COLORREF c, HPALETTE palette) {
    if ((c >> 24) == 0x01) {
        const Palette& pal = PaletteOrDefault(palette);
        const PALETTEENTRY& e = pal.entries[(c & 0xFFFF) < pal.entries.size() ? (c & 0xFFFF) : 0];
        return Rgb(e.peRed, e.peGreen, e.peBlue);
    }
    return Rgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

uint32_t BrushColor(HBRUSH brush, bool* hollow) {
    MakeStock();
    auto it = G().brushes.find(Key(brush));
    if (it == G().brushes.end()) {
        if (hollow) *hollow = true;
        return 0;
    }
    if (hollow) *hollow = it->second.hollow;
    return ResolveColor(it->second.color, nullptr);
}

void ReleaseWindowDcs(HWND hwnd) {
    Memos().erase(hwnd);
    DibMemos().erase(hwnd);
    for (auto it = G().dcs.begin(); it != G().dcs.end();)
        it = it->second.hwnd == hwnd ? G().dcs.erase(it) : std::next(it);
}

void ResetGdi() {
    G().dcs.clear();
    Memos().clear();
    DibMemos().clear();
    std::fill(std::begin(G().slotUsed), std::end(G().slotUsed), false);
    std::erase_if(G().brushes, [](auto& kv) { return !kv.second.stock; });
    std::erase_if(G().palettes, [](auto& kv) { return !kv.second.stock; });
    std::erase_if(G().icons, [](auto& kv) { return !kv.second.stock; });
    G().namedIcons.clear();
}

HICON FindNamedIcon(const char* name) {
    for (auto& [n, h] : G().namedIcons)
        if (strcasecmp(n.c_str(), name) == 0) return h;
    return nullptr;
}

HICON AddNamedIcon(const char* name, const Image& image) {
    uintptr_t h = NewHandleValue();
    G().icons[h] = Icon{image, false};
    G().namedIcons.push_back({name, reinterpret_cast<HICON>(h)});
    return reinterpret_cast<HICON>(h);
}

Image* IconPicture(HICON icon) {
    auto it = G().icons.find(Key(icon));
    return it == G().icons.end() ? nullptr : &it->second.image;
}

}  // namespace layer::core

using namespace layer;
using namespace layer::core;

// ---------------------------------------------------------------- device contexts

HDC GetDC(HWND hwnd) {
    if (!hwnd) return NewDc(nullptr, false, {});
    Window* w = Lookup(hwnd);
    if (!w) return nullptr;
    return NewDc(hwnd, false, RECT{0, 0, w->clientWidth, w->clientHeight});
}

int ReleaseDC(HWND, HDC hdc) {
    Dc* dc = FindDc(hdc);
    if (!dc || dc->paint) return 0;
    G().dcs.erase(Key(hdc));
    return 1;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    Window* w = Lookup(hwnd);
    if (!w || !ps) return nullptr;
    std::memset(ps, 0, sizeof *ps);
    RECT r = w->invalid ? w->invalidRect : RECT{};
    bool erase = w->invalid && w->erase;
    w->invalid = false;
    w->erase = false;
    w->invalidRect = {};
    HDC dc = NewDc(hwnd, true, r);
    ps->hdc = dc;
    ps->rcPaint = r;
    if (erase) {
        w->holdPresents = true;
        ps->fErase = SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
        if ((w = Lookup(hwnd))) w->holdPresents = false;
    }
    return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
    if (!ps) return FALSE;
    Dc* dc = FindDc(ps->hdc);
    if (dc && dc->paint) G().dcs.erase(Key(ps->hdc));
    return TRUE;
}

// ---------------------------------------------------------------- objects

HGDIOBJ GetStockObject(int object) {
    MakeStock();
    if (object < 0 || object >= 16) return nullptr;
    return G().stock[object];
}

BOOL DeleteObject(HGDIOBJ object) {
    uintptr_t k = Key(object);
    if (auto it = G().brushes.find(k); it != G().brushes.end()) {
        if (!it->second.stock) G().brushes.erase(it);
        return TRUE;
    }
    if (auto it = G().palettes.find(k); it != G().palettes.end()) {
        if (it->second.stock) return TRUE;
        ReleaseSlots(it->second);
        G().palettes.erase(it);
        return TRUE;
    }
    return FALSE;
}

HBRUSH CreateSolidBrush(COLORREF color) {
    uintptr_t h = NewHandleValue();
    G().brushes[h] = Brush{color, false, false};
    return reinterpret_cast<HBRUSH>(h);
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    Dc* dc;
    Window* w;
    RECT clip;
    if (!rect || !Target(hdc, dc, w, clip)) return 0;
    auto it = G().brushes.find(Key(brush));
    if (it == G().brushes.end()) return 0;
    if (!w || it->second.hollow) return 1;
    const COLORREF ref = it->second.color;
    uint32_t color = ResolveColor(ref, dc->palette);
    RECT r = Intersect(*rect, clip);
    if (Empty(r)) return 1;
    // A palette-relative colour (PALETTERGB, PALETTEINDEX) drawn through a
    // realised palette follows the entry it took.
    uint32_t slot = 0;
    Tagger t;
    if ((ref >> 24) == 0x02 && MakeTagger(dc->palette, t)) {
        slot = t.slotOf(color);
    } else if ((ref >> 24) == 0x01 && PaletteEmulation()) {
        Palette* p = FindPalette(dc->palette);
        if (p && p->realized && (ref & 0xFFFF) < p->slots.size()) slot = p->slots[ref & 0xFFFF];
    }
    RECT changed{};
    for (LONG y = r.top; y < r.bottom; ++y) {
        StoreFill(w->surface.data() + static_cast<long>(y) * w->clientWidth + r.left, color, r.right - r.left, r.left,
                  y, changed);
        if (slot) {
            std::memset(TagRow(*w, r.left, y), static_cast<int>(slot), static_cast<size_t>(r.right - r.left));
            Touch(w->taggedBox, r.left, y, r.right, y + 1);
        } else {
            ClearTags(*w, r.left, y, r.right - r.left);
        }
    }
    Drawn(*w, r, changed);
    return 1;
}

int GetDeviceCaps(HDC hdc, int index) {
    if (!FindDc(hdc)) return 0;
    switch (index) {
        case RASTERCAPS:
            return RC_BITBLT | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB |
                   (PaletteEmulation() ? RC_PALETTE : 0);
        case HORZRES: return CurrentBackend() ? CurrentBackend()->screenWidth() : 1920;
        case VERTRES: return CurrentBackend() ? CurrentBackend()->screenHeight() : 1080;
        case BITSPIXEL: return 32;
        case PLANES: return 1;
        case NUMCOLORS: return -1;
        case SIZEPALETTE: return PaletteEmulation() ? kSystemSlots : 0;
        case NUMRESERVED: return PaletteEmulation() ? kStaticSlots : 0;
        case COLORRES: return 24;
        case LOGPIXELSX:
        case LOGPIXELSY: return 96;
        default: return 0;
    }
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    Dc* dc = FindDc(hdc);
    if (!dc) return ERROR;
    const RECT r{left, top, right, bottom};
    dc->narrow = dc->narrowed ? Intersect(dc->narrow, r) : r;
    dc->narrowed = true;
    Dc* unused;
    Window* w;
    RECT clip;
    if (!Target(hdc, unused, w, clip)) return ERROR;
    return w && !Empty(clip) ? SIMPLEREGION : NULLREGION;
}

int SetStretchBltMode(HDC hdc, int mode) {
    Dc* dc = FindDc(hdc);
    if (!dc || mode < BLACKONWHITE || mode > HALFTONE) return 0;
    int old = dc->stretchMode;
    dc->stretchMode = mode;
    return old;
}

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

// ---------------------------------------------------------------- icons and cursors

HICON LoadIconA(HINSTANCE, LPCSTR name) {
    MakeStock();
    if (!name) return nullptr;
    if (IS_INTRESOURCE(name)) {
        ULONG_PTR id = reinterpret_cast<ULONG_PTR>(name);
        return id >= 32512 && id <= 32517 ? G().stockIcon : nullptr;
    }
    return FindNamedIcon(name);
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
    MakeStock();
    return name && IS_INTRESOURCE(name) ? G().stockCursor : nullptr;
}
