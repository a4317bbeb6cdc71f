// SPDX-License-Identifier: MIT
// Device contexts on window surfaces, brushes, stock objects, clipping and
// icons.
//
// Everything drawn through a device context is handed to the backend from
// the drawing call itself, so the screen follows even while the thread is
// busy and no message loop runs. Only pixels that changed are handed on.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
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

// Runs once: the DEFAULT_PALETTE entry is the mark that the stock objects exist, so later calls
// return at the first line. Functions here that read G().stock, stockIcon or stockCursor call it
// first. The stock flag set on each object is what DeleteObject and ResetGdi check before they
// remove anything.
void MakeStock() {
    if (G().stock[DEFAULT_PALETTE]) return;
    // Indexed by the stock number itself, so the order must follow WHITE_BRUSH (0) to BLACK_BRUSH
    // (4): GRAY_BRUSH is 2 and takes RGB(128, 128, 128).
    const COLORREF colors[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128), RGB(64, 64, 64),
                               RGB(0, 0, 0)};
    for (int i = WHITE_BRUSH; i <= BLACK_BRUSH; ++i) {
        uintptr_t h = NewHandleValue();
        G().brushes[h] = Brush{colors[i], false, true};
        G().stock[i] = reinterpret_cast<HGDIOBJ>(h);
    }
    // A hollow brush is a valid one: FillRect accepts it and reports success without touching a
    // pixel.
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

// The reference points into the palette table, so it must not be kept across a DeleteObject of
// that palette.
const Palette& PaletteOrDefault(HPALETTE p) {
    MakeStock();
    if (Palette* pal = FindPalette(p)) return *pal;
    return G().palettes[Key(G().stock[DEFAULT_PALETTE])];
}

namespace {

// The clip is the one known at creation and is never updated here; Target cuts it to the window's
// current client area at each use.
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
    // The window may have been resized since the DC was made. A DC made for 200 x 100 on a window
    // now 150 wide is cut at x = 150, which keeps drawing inside the surface.
    clip = Intersect(dc->clip, RECT{0, 0, w->clientWidth, w->clientHeight});
    if (base) *base = clip;
    if (dc->narrowed) clip = Intersect(clip, dc->narrow);
    return true;
}

namespace {

// One line of n pixels in colour c, as Store does it.
void StoreFill(uint32_t* dst, uint32_t c, int64_t n, int64_t x, int64_t y, RECT& changed) {
    // Trims the pixels that already have the colour from both ends. With n = 10 and only pixels 3
    // to 6 different, a is 3 and b is 7, so four pixels are written and changed grows by x + 3 to
    // x + 7. Matching pixels between two different ones are rewritten and counted.
    int64_t a = 0;
    while (a < n && dst[a] == c) ++a;
    // A line that is already all in colour c leaves changed as it was.
    if (a == n) return;
    int64_t b = n;
    while (b > a && dst[b - 1] == c) --b;
    std::fill(dst + a, dst + b, c);
    Touch(changed, x + a, y, x + b, y + 1);
}

}  // namespace

uint32_t ResolveColor(COLORREF c, HPALETTE palette) {
    // A high byte of 1 marks PALETTEINDEX, with the index in the low 16 bits. 0x01000005 through
    // the default palette gives entry 5, {128, 0, 128}, so 0x00800080. An index past the palette
    // takes entry 0.
    if ((c >> 24) == 0x01) {
        const Palette& pal = PaletteOrDefault(palette);
        const PALETTEENTRY& e = pal.entries[(c & 0xFFFF) < pal.entries.size() ? (c & 0xFFFF) : 0];
        return Rgb(e.peRed, e.peGreen, e.peBlue);
    }
    // COLORREF keeps red in its lowest byte and the surface keeps blue there: RGB(255, 0, 0) is
    // 0x000000FF and becomes 0x00FF0000. PALETTERGB colours also come this way and keep their
    // exact RGB value.
    return Rgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

uint32_t BrushColor(HBRUSH brush, bool* hollow) {
    MakeStock();
    auto it = G().brushes.find(Key(brush));
    // An unknown handle is reported as hollow, so a caller that checks hollow paints nothing
    // instead of black.
    if (it == G().brushes.end()) {
        if (hollow) *hollow = true;
        return 0;
    }
    if (hollow) *hollow = it->second.hollow;
    // No DC is involved, so a PALETTEINDEX brush is not looked up in a DC's palette as it is in
    // FillRect.
    return ResolveColor(it->second.color, nullptr);
}

void ReleaseWindowDcs(HWND hwnd) {
    Memos().erase(hwnd);
    DibMemos().erase(hwnd);
    // The loop goes on from erase's result, because the iterator of an erased entry is no longer
    // valid.
    for (auto it = G().dcs.begin(); it != G().dcs.end();)
        it = it->second.hwnd == hwnd ? G().dcs.erase(it) : std::next(it);
}

void ResetGdi() {
    G().dcs.clear();
    Memos().clear();
    DibMemos().clear();
    std::fill(std::begin(G().slotUsed), std::end(G().slotUsed), false);
    // Stock objects must stay: MakeStock would see its mark still set and not make them again.
    std::erase_if(G().brushes, [](auto& kv) { return !kv.second.stock; });
    std::erase_if(G().palettes, [](auto& kv) { return !kv.second.stock; });
    std::erase_if(G().icons, [](auto& kv) { return !kv.second.stock; });
    G().namedIcons.clear();
}

HICON FindNamedIcon(const char* name) {
    // Names compare without regard to case, and the first one registered wins: AddNamedIcon
    // appends, so a second icon of the same name does not replace the first.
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

// The pointer leads into the icon table. For the stock icon and cursor it is not null but leads to
// an empty image.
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
    // A DC from BeginPaint is refused here and stays valid until EndPaint.
    if (!dc || dc->paint) return 0;
    G().dcs.erase(Key(hdc));
    return 1;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    Window* w = Lookup(hwnd);
    if (!w || !ps) return nullptr;
    std::memset(ps, 0, sizeof *ps);
    // The invalid state is copied and cleared before WM_ERASEBKGND is sent. Whatever the handler
    // invalidates meanwhile then stays for the next paint instead of being wiped here.
    RECT r = w->invalid ? w->invalidRect : RECT{};
    bool erase = w->invalid && w->erase;
    w->invalid = false;
    w->erase = false;
    w->invalidRect = {};
    // Drawing is limited to the region that was invalid; when nothing was, the clip is empty and
    // the DC draws nothing.
    HDC dc = NewDc(hwnd, true, r);
    ps->hdc = dc;
    ps->rcPaint = r;
    if (erase) {
        w->holdPresents = true;
        // A nonzero answer means the background was erased, so fErase is FALSE; zero leaves the
        // erasing to the painter.
        ps->fErase = SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
        // The handler may have destroyed the window, so w is looked up again before the hold is
        // lifted.
        if ((w = Lookup(hwnd))) w->holdPresents = false;
    }
    return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
    if (!ps) return FALSE;
    Dc* dc = FindDc(ps->hdc);
    // The DC may already be gone, dropped by ReleaseWindowDcs when the window was destroyed during
    // painting; the answer is TRUE all the same.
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
        // Deleting a stock brush succeeds but leaves it in place, since others share it.
        if (!it->second.stock) G().brushes.erase(it);
        return TRUE;
    }
    if (auto it = G().palettes.find(k); it != G().palettes.end()) {
        if (it->second.stock) return TRUE;
        // The slots are given back first, while the palette record that lists them still exists.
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
    // A screen DC has no window to draw on; like a hollow brush it counts as success.
    if (!w || it->second.hollow) return 1;
    const COLORREF ref = it->second.color;
    uint32_t color = ResolveColor(ref, dc->palette);
    RECT r = Intersect(*rect, clip);
    if (Empty(r)) return 1;
    // A palette-relative colour (PALETTERGB, PALETTEINDEX) drawn through a
    // realised palette follows the entry it took.
    uint32_t slot = 0;
    Tagger t;
    // Slot 0 means that the pixels follow no palette entry. It stays 0 for a plain RGB colour, and
    // for a palette index while the DC's palette is not realised.
    if ((ref >> 24) == 0x02 && MakeTagger(dc->palette, t)) {
        slot = t.slotOf(color);
    } else if ((ref >> 24) == 0x01 && PaletteEmulation()) {
        Palette* p = FindPalette(dc->palette);
        if (p && p->realized && (ref & 0xFFFF) < p->slots.size()) slot = p->slots[ref & 0xFFFF];
    }
    RECT changed{};
    for (LONG y = r.top; y < r.bottom; ++y) {
        // Rows lie clientWidth pixels apart: in a surface 100 wide, y = 3 and left = 10 start at
        // pixel 310. Target's clip keeps this inside the buffer.
        StoreFill(w->surface.data() + static_cast<long>(y) * w->clientWidth + r.left, color, r.right - r.left, r.left,
                  y, changed);
        // Tags are set along the whole row, even where StoreFill changed nothing: a pixel can have
        // the right colour and still carry another slot.
        if (slot) {
            std::memset(TagRow(*w, r.left, y), static_cast<int>(slot), static_cast<size_t>(r.right - r.left));
            Touch(w->taggedBox, r.left, y, r.right, y + 1);
        } else {
            // A tag left behind would tie the pixel to a slot its new colour does not come from.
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
    // The first call has nothing to intersect with and sets the rectangle; later ones can only
    // shrink it. 0 to 100 followed by 50 to 200 leaves 50 to 100.
    dc->narrow = dc->narrowed ? Intersect(dc->narrow, r) : r;
    dc->narrowed = true;
    Dc* unused;
    Window* w;
    RECT clip;
    // The result depends on what is left inside the window, not on the given rectangle alone.
    if (!Target(hdc, unused, w, clip)) return ERROR;
    return w && !Empty(clip) ? SIMPLEREGION : NULLREGION;
}

int SetStretchBltMode(HDC hdc, int mode) {
    Dc* dc = FindDc(hdc);
    // 0 is the failure answer; a valid call returns the mode that was set before.
    if (!dc || mode < BLACKONWHITE || mode > HALFTONE) return 0;
    int old = dc->stretchMode;
    dc->stretchMode = mode;
    return old;
}

// ---------------------------------------------------------------- icons and cursors

HICON LoadIconA(HINSTANCE, LPCSTR name) {
    MakeStock();
    if (!name) return nullptr;
    // An integer id travels in the pointer itself, so it has to be told apart before FindNamedIcon
    // reads the name as a string.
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
