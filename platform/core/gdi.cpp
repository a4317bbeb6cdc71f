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
#include "platform/core/dib.h"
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

PieceLog g_pieces;  // a plain global: Touch asks for it on every row

void AddPieces(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    for (int64_t y = y0; y < y1; ++y) AddPiece(*g_pieces.parts, LONG(x0), LONG(x1), LONG(y));
}

// Writes n pixels over dst and widens changed by the columns that really
// differed (x is the column of dst[0], y its line). Redrawing what is
// already there then costs the screen nothing.
void Store(uint32_t* dst, const uint32_t* src, int64_t n, int64_t x, int64_t y, RECT& changed) {
    if (std::memcmp(dst, src, static_cast<size_t>(n) * sizeof *dst) == 0) return;
    int64_t a = 0;
    while (a < n && dst[a] == src[a]) ++a;
    if (a == n) return;
    int64_t b = n;
    while (b > a && dst[b - 1] == src[b - 1]) --b;
    std::copy(src + a, src + b, dst + a);
    Touch(changed, x + a, y, x + b, y + 1);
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

// A line decoded before it is stored; kept between calls so drawing
// allocates nothing once it has run.
uint32_t* Scratch(int64_t n) {
    static std::vector<uint32_t> line;
    if (line.size() < static_cast<size_t>(n)) line.resize(static_cast<size_t>(n));
    return line.data();
}

uint32_t* TagScratch(int64_t n) {
    static std::vector<uint32_t> line;
    if (line.size() < static_cast<size_t>(n)) line.resize(static_cast<size_t>(n));
    return line.data();
}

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

// drawn is what the call covered (remembered for tests); only the pixels
// that changed go to the screen.
void Drawn(Window& w, const RECT& drawn, const RECT& changed) {
    if (!Empty(changed)) SurfaceChanged(w);
    Present(w, changed);
    if (!Empty(drawn)) w.lastPresented = drawn;
}

namespace {

// The runs of bytes of [lo, hi) in which two rows differ, in order; runs
// less than gap equal bytes apart are joined. Empty when the rows agree.
void ChangedRuns(const uint8_t* row, const uint8_t* old, int64_t lo, int64_t hi, int64_t gap,
                 std::vector<std::pair<int64_t, int64_t>>& out) {
    out.clear();
    if (hi <= lo || std::memcmp(row + lo, old + lo, static_cast<size_t>(hi - lo)) == 0) return;
    auto word = [](const uint8_t* p) {
        uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    int64_t x = lo;
    while (x < hi) {
        while (x + 8 <= hi && word(row + x) == word(old + x)) x += 8;
        while (x < hi && row[x] == old[x]) ++x;
        if (x >= hi) break;
        const int64_t a = x;
        int64_t b = ++x;
        for (int64_t same = 0; x < hi; ++x) {
            if (row[x] != old[x]) {
                b = x + 1;
                same = 0;
            } else if (++same >= gap) {
                break;
            }
        }
        out.emplace_back(a, b);
    }
}

}  // namespace

void AddPiece(PartBuilder& parts, LONG x0, LONG x1, LONG y) { parts.add(x0, x1, y); }

std::map<HWND, StretchMemo>& Memos() {
    static std::map<HWND, StretchMemo> m;
    return m;
}

namespace {

// Keeping a copy of the source is worth it up to this size.
constexpr size_t kMemoLimit = 16u << 20;

}  // namespace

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

namespace {

// Which source pixel a stretch shows at destination pixel p (0 .. d - 1) of
// one axis, both counted in the picture's own order (columns left to right,
// rows as stored, so bottom-up for a bottom-up picture).
//
// Shrinking deletes rows and columns. The documentation of COLORONCOLOR
// ("deletes all eliminated lines of pixels without trying to preserve their
// information", SetStretchBltMode and the metafile format's StretchMode)
// does not say which survive, so the rule follows what the platform does as
// observed under Wine (StretchDIBits of bottom-up 24-bit and 4-bit pictures,
// source rectangles at the lower left and inside the picture, shrinks of
// 1/3, 1/5, 500/640, 496/640, 300/400, 296/400): the last pixel of the source
// rectangle is kept and positions are measured back from it, destination
// pixel d - 1 - k showing source pixel s - 1 - round(k * s / d), halves
// rounded down. An integral shrink thus keeps the last pixel of every block
// (columns: the rightmost; bottom-up rows: the topmost).
//
// Enlarging repeats the source pixel under each destination pixel's centre.
int64_t StretchSource(int64_t p, int64_t s, int64_t d) {
    if (d >= s) return (2 * p + 1) * s / (2 * d);
    return s - 1 - ((d - 1 - p) * s + d / 2) / d;
}

}  // namespace

int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* bmi, UINT usage, DWORD rop) {
    Dc* dc;
    Window* win;
    RECT clip, base;
    Dib d;
    if (rop != SRCCOPY || destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0) return 0;
    if (!Target(hdc, dc, win, clip, &base) || !ReadDib(bmi, bits, usage, dc->palette, d)) return 0;
    if (!win) return srcHeight;
    // The memo below is kept for the rectangle the window gives (base); a
    // blit clipped further by its DC draws a part of it, the rows [n0, n1)
    // and columns [na, nb) of the destination.
    int64_t i0 = std::max<int64_t>(0, int64_t(base.top) - yDest),
            i1 = std::min<int64_t>(destHeight, int64_t(base.bottom) - yDest);
    int64_t j0 = std::max<int64_t>(0, int64_t(base.left) - xDest),
            j1 = std::min<int64_t>(destWidth, int64_t(base.right) - xDest);
    // Source columns rise with the destination column, so the ones inside
    // the picture form one run [ja, jb).
    auto column = [&](int64_t j) { return xSrc + StretchSource(j, srcWidth, destWidth); };
    // Rows in the picture's own order: bottom-up rows put the last one at
    // the top of the destination.
    auto sourceRow = [&](int64_t i) {
        return d.topDown ? int64_t(ySrc) + StretchSource(i, srcHeight, destHeight)
                         : int64_t(ySrc) + StretchSource(destHeight - 1 - i, srcHeight, destHeight);
    };
    int64_t ja = j0, jb = j1;
    while (ja < jb && column(ja) < 0) ++ja;
    while (jb > ja && column(jb - 1) >= d.width) --jb;
    const bool narrowed =
        !(clip.left == base.left && clip.top == base.top && clip.right == base.right && clip.bottom == base.bottom);
    const int64_t n0 = std::max<int64_t>(i0, int64_t(clip.top) - yDest),
                  n1 = std::min<int64_t>(i1, int64_t(clip.bottom) - yDest);
    const int64_t na = std::max<int64_t>(ja, int64_t(clip.left) - xDest),
                  nb = std::min<int64_t>(jb, int64_t(clip.right) - xDest);
    if (narrowed && (n1 <= n0 || nb <= na)) return srcHeight;  // nothing of it shows

    // The source rows this blit reads: [rowLo, rowHi).
    int64_t rowLo = d.height, rowHi = 0;
    if (i1 > i0 && jb > ja) {
        int64_t ra = std::clamp<int64_t>(sourceRow(i0), 0, d.height - 1);
        int64_t rb = std::clamp<int64_t>(sourceRow(i1 - 1), 0, d.height - 1);
        rowLo = std::min(ra, rb);
        rowHi = std::max(ra, rb) + 1;
    }
    Tagger tagger;
    Dib slotDib;
    const bool tagging = jb > ja && MakeTagger(dc->palette, tagger);
    const bool slotTable = tagging && SlotDib(d, tagger, slotDib);
    uint32_t* slots = tagging ? TagScratch(jb - ja) : nullptr;
    const int args[8] = {xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight};
    StretchMemo& memo = Memos()[win->handle];
    // Through a realised palette a pixel's tag follows from its colour, so
    // unchanged source pixels keep their tags too while the palette's
    // entries and slots are the same.
    const bool sameTags = memo.tagging == tagging &&
                          (!tagging || (memo.tagger.n == tagger.n &&
                                        std::equal(tagger.colors, tagger.colors + tagger.n, memo.tagger.colors) &&
                                        std::equal(tagger.slots, tagger.slots + tagger.n, memo.tagger.slots)));
    const bool same = sameTags && memo.version != 0 && memo.version == win->surfaceVersion &&
                      std::equal(std::begin(args), std::end(args), memo.args) && memo.clip.left == base.left &&
                      memo.clip.top == base.top && memo.clip.right == base.right && memo.clip.bottom == base.bottom &&
                      memo.stretchMode == dc->stretchMode && memo.width == d.width && memo.height == d.height &&
                      memo.stride == d.stride && memo.topDown == d.topDown && memo.bpp == d.bpp &&
                      memo.numColors == d.numColors && std::equal(d.colors, d.colors + d.numColors, memo.colors) &&
                      memo.rowLo == rowLo && memo.rowHi == rowHi &&
                      memo.cols.size() == static_cast<size_t>(std::max<int64_t>(0, jb - ja)) &&
                      memo.rowOf.size() == static_cast<size_t>(std::max<int64_t>(0, i1 - i0)) &&
                      memo.rowEnd.size() == memo.rowOf.size();
    if (!same) {
        // Where each destination pixel's source is; kept for the repeats.
        memo.version = 0;
        memo.cols.resize(static_cast<size_t>(std::max<int64_t>(0, jb - ja)));
        for (int64_t j = ja; j < jb; ++j) memo.cols[size_t(j - ja)] = column(j);
        memo.colFirst.clear();
        if (jb > ja) {
            const int64_t cLo = memo.cols.front(), cHi = memo.cols.back();
            memo.colFirst.resize(static_cast<size_t>(cHi - cLo + 2));
            for (int64_t c = cLo, j = 0; c <= cHi + 1; ++c) {
                while (j < jb - ja && memo.cols[size_t(j)] < c) ++j;
                memo.colFirst[size_t(c - cLo)] = static_cast<int32_t>(j);
            }
        }
        memo.rowOf.resize(static_cast<size_t>(std::max<int64_t>(0, i1 - i0)));
        for (int64_t i = i0; i < i1; ++i) {
            const int64_t r = sourceRow(i);
            memo.rowOf[size_t(i - i0)] = r >= 0 && r < d.height ? r : -1;
        }
        memo.rowEnd.resize(memo.rowOf.size());
        for (int64_t i = i1 - 1; i >= i0; --i)
            memo.rowEnd[size_t(i - i0)] = i + 1 < i1 && memo.rowOf[size_t(i + 1 - i0)] == memo.rowOf[size_t(i - i0)]
                                              ? memo.rowEnd[size_t(i + 1 - i0)]
                                              : i + 1;
    }
    const std::vector<int64_t>& cols = memo.cols;
    // The first of the destination columns [ja, jb) (from ja) whose source
    // column is c or more.
    const int64_t colLo = jb > ja ? cols.front() : 0, colHi = jb > ja ? cols.back() : -1;
    auto firstAt = [&](int64_t c) -> int64_t {
        if (c <= colLo) return 0;
        if (c > colHi) return jb - ja;
        return memo.colFirst[size_t(c - colLo)];
    };
    // Columns enlarged up to kSpread times: each source pixel is decoded
    // once and repeated.
    constexpr int kSpread = 4;
    static_assert(kSpread == 4, "the spread below stores four colours and four tags at once");
    constexpr int64_t kAhead = 4;  // source rows fetched ahead of the comparison
    const bool spread = srcWidth < destWidth && int64_t(destWidth) <= int64_t(kSpread) * srcWidth;
    // The bytes of a source row that hold the columns drawn, cols[na - ja .. nb - ja - 1].
    const int64_t byteLo = nb > na ? cols[size_t(na - ja)] * d.bpp / 8 : 0;
    const int64_t byteHi = nb > na ? (cols[size_t(nb - 1 - ja)] * d.bpp + d.bpp + 7) / 8 : 0;
    // A clipped blit that meets a changed source pixel it can draw only in
    // part (at a side the clip cuts through, where the pixel's block or its
    // byte goes on outside) leaves the memo wrong for it: the memo is then
    // dropped, and the next blit draws in full.
    bool partial = false;
    const bool cutLeft = na > ja;
    const bool cutRight = nb < jb;
    const bool cutTop = n0 > i0;
    const bool cutBottom = n1 < i1;

    RECT drawn{}, changed{};
    int64_t lastRow = -1;
    // The destination columns [ja + a, ja + b) that lastRow needs, in runs:
    // all of them for a full stretch, those whose colours changed for a repeat.
    static std::vector<std::pair<int64_t, int64_t>> runs, byteRuns;
    static PartBuilder parts;
    runs.clear();
    parts.clear();
    uint32_t* decoded = jb > ja ? Scratch(jb - ja + kSpread) : nullptr;
    // A repeat stores the tags of a source row's pixels as bytes, made once
    // for the destination rows that repeat it.
    static std::vector<uint8_t> tagBytes, spare;
    if (same && tagBytes.size() < static_cast<size_t>(jb - ja + kSpread)) {
        tagBytes.resize(static_cast<size_t>(jb - ja + kSpread));
        spare.resize(tagBytes.size());
    }
    uint8_t slotOfIndex[256] = {};
    if (slotTable)
        for (int k = 0; k < 256; ++k) slotOfIndex[k] = static_cast<uint8_t>(slotDib.colors[k]);
    // Source bytes that change less than this far apart are redrawn as one run.
    const int64_t gapBytes = std::max(1, 4 * d.bpp / 8);
    int64_t firstDrawn = -1, lastDrawn = -1;
    for (int64_t i = n0; i < n1 && nb > na; ++i) {
        const int64_t r = memo.rowOf[size_t(i - i0)];
        if (r < 0) continue;
        if (firstDrawn < 0) firstDrawn = i;
        lastDrawn = i;
        const uint8_t* row = d.bits + r * d.stride;
        // An enlarged row repeats the one above.
        if (r != lastRow) {
            lastRow = r;
            runs.clear();
            if (same) {
                // Only the columns whose source bytes changed; the copy
                // takes them at once (a repeated row is not compared again).
                uint8_t* old = memo.rows.data() + (r - rowLo) * d.stride;
                // The rows compared a few source rows on, fetched ahead.
                const int64_t ahead = r + (d.topDown ? kAhead : -kAhead);
                if (ahead >= rowLo && ahead < rowHi)
                    for (int64_t x = byteLo; x < byteHi; x += 64) {
                        __builtin_prefetch(d.bits + ahead * d.stride + x);
                        __builtin_prefetch(memo.rows.data() + (ahead - rowLo) * d.stride + x);
                    }
                ChangedRuns(row, old, byteLo, byteHi, gapBytes, byteRuns);
                if (!byteRuns.empty() &&
                    ((cutTop && i == n0 && memo.rowOf[size_t(n0 - 1 - i0)] == r) ||
                     (cutBottom && memo.rowEnd[size_t(i - i0)] > n1) || (cutLeft && byteRuns.front().first == byteLo) ||
                     (cutRight && byteRuns.back().second == byteHi)))
                    partial = true;
                auto color = [&d](const uint8_t* p, int64_t x) {
                    if (d.bpp == 4) return d.colors[(p[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F];
                    uint32_t v;
                    d.decode(
                        p, 1, [x](int64_t) { return x; }, &v);
                    return v;
                };
                for (auto [a, b] : byteRuns) {
                    // Source columns of bytes [a, b): [a * 8 / bpp, b * 8 / bpp).
                    const int64_t ca = a * 8 / d.bpp, cb = (b * 8 + d.bpp - 1) / d.bpp;
                    int64_t A = std::max(firstAt(ca), na - ja), B = std::min(firstAt(cb), nb - ja);
                    // Down to the first and last columns whose colour
                    // changed: what is presented is what differs. Each
                    // source column is looked at once, however many
                    // destination columns repeat it.
                    while (A < B && color(row, cols[size_t(A)]) == color(old, cols[size_t(A)]))
                        A = firstAt(cols[size_t(A)] + 1);
                    while (B > A && color(row, cols[size_t(B - 1)]) == color(old, cols[size_t(B - 1)]))
                        B = firstAt(cols[size_t(B - 1)]);
                    if (B > A) runs.emplace_back(A, B);
                    std::memcpy(old + a, row + a, static_cast<size_t>(b - a));
                }
                if (runs.empty()) {
                    // Nothing changed under any of the rows that show it.
                    i = std::min(memo.rowEnd[size_t(i - i0)], n1) - 1;
                    lastDrawn = i;
                    continue;
                }
                // The surface lines about to be written, fetched while the
                // pixels are decoded: a timer's ticks find them out of cache.
                const int64_t e = std::min(memo.rowEnd[size_t(i - i0)], n1);
                for (auto [A, B] : runs)
                    for (int64_t k = i; k < e; ++k) {
                        const uint32_t* p = win->surface.data() + (yDest + k) * win->clientWidth + xDest + ja;
                        for (int64_t j = A; j < B; j += 16) __builtin_prefetch(p + j, 1);
                        __builtin_prefetch(p + B - 1, 1);
                        if (tagging) {
                            const uint8_t* t = TagRow(*win, xDest + ja + A, yDest + k);
                            __builtin_prefetch(t, 1);
                            __builtin_prefetch(t + (B - A) - 1, 1);
                        }
                    }
            } else {
                runs.emplace_back(na - ja, nb - ja);
            }
            for (auto [A, B] : runs) {
                const int64_t* c = cols.data() + A;
                if (same && d.bpp == 4) {
                    // Colour and tag from one look at each pixel.
                    uint32_t* out = decoded + A;
                    if (spread) {
                        // kSpread copies of each: the surplus is overwritten
                        // by the next pixel's, by the next run's (runs come
                        // left to right) or lands in the slack.
                        uint8_t* tb = tagging ? tagBytes.data() : spare.data();
                        const int32_t* first = memo.colFirst.data();
                        for (int64_t j = A, x = c[0]; j < B; ++x) {
                            const unsigned v = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
                            const uint32_t colour = d.colors[v];
                            // One store of the four colours, one of the four tags.
                            const uint32_t colours[kSpread] = {colour, colour, colour, colour};
                            const uint32_t tags = slotOfIndex[v] * 0x01010101u;
                            std::memcpy(decoded + j, colours, sizeof colours);
                            std::memcpy(tb + j, &tags, sizeof tags);
                            j = std::min<int64_t>(B, first[x + 1 - colLo]);
                        }
                    } else if (tagging) {
                        uint8_t* tb = tagBytes.data() + A;
                        for (int64_t j = 0; j < B - A; ++j) {
                            const int64_t x = c[j];
                            const unsigned v = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
                            out[j] = d.colors[v];
                            tb[j] = slotOfIndex[v];
                        }
                    } else {
                        for (int64_t j = 0; j < B - A; ++j) {
                            const int64_t x = c[j];
                            out[j] = d.colors[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F];
                        }
                    }
                    continue;
                }
                d.decode(
                    row, B - A, [c](int64_t j) { return c[j]; }, decoded + A);
                if (slotTable)
                    slotDib.decode(
                        row, B - A, [c](int64_t j) { return c[j]; }, slots + A);
                else if (tagging)
                    SlotsOfColors(tagger, decoded + A, B - A, slots + A);
                if (same && tagging)
                    for (int64_t j = A; j < B; ++j) tagBytes[size_t(j)] = static_cast<uint8_t>(slots[j]);
            }
        }
        if (runs.empty()) continue;
        uint32_t* line = win->surface.data() + (yDest + i) * win->clientWidth + xDest;
        const int64_t y = yDest + i;
        if (same) {
            // Every destination row that shows this source row at once. The
            // colours under the first and last columns of each run changed:
            // written without comparing first.
            const int64_t e = std::min(memo.rowEnd[size_t(i - i0)], n1);
            for (auto [A, B] : runs) {
                const int64_t x = xDest + ja + A;
                for (int64_t k = i; k < e; ++k) {
                    std::memcpy(win->surface.data() + (yDest + k) * win->clientWidth + x, decoded + A,
                                static_cast<size_t>(B - A) * sizeof *line);
                    if (tagging)
                        std::memcpy(TagRow(*win, x, yDest + k), tagBytes.data() + A, static_cast<size_t>(B - A));
                }
                parts.add(LONG(x), LONG(xDest + ja + B), LONG(y), LONG(e - i));
            }
            i = e - 1;
            lastDrawn = i;
            continue;
        }
        for (auto [A, B] : runs) {
            const int64_t x = xDest + ja + A;
            Store(line + ja + A, decoded + A, B - A, x, y, changed);
            if (tagging)
                StoreTags(*win, slots + A, B - A, x, y);
            else
                ClearTags(*win, x, y, B - A);
        }
    }
    if (firstDrawn >= 0)
        drawn = {LONG(xDest + na), LONG(yDest + firstDrawn), LONG(xDest + nb), LONG(yDest + lastDrawn + 1)};
    if (same) {
        const std::vector<RECT>& p = parts.finish();
        changed = parts.bounds();
        if (!Empty(changed)) {
            SurfaceChanged(*win);
            if (tagging) Touch(win->taggedBox, changed.left, changed.top, changed.right, changed.bottom);
        }
        PresentParts(*win, changed, p.data(), p.size());
        if (!Empty(drawn)) win->lastPresented = drawn;
    } else {
        Drawn(*win, drawn, changed);
    }

    // Remember what is now in the surface: not after a clipped blit that
    // drew a part afresh or a changed pixel only in part.
    const size_t keep = static_cast<size_t>(std::max<int64_t>(0, rowHi - rowLo)) * static_cast<size_t>(d.stride);
    if (keep == 0 || keep > kMemoLimit || (narrowed && !same) || partial) {
        Memos().erase(win->handle);
        return srcHeight;
    }
    if (!same) {
        std::copy(std::begin(args), std::end(args), memo.args);
        memo.clip = base;
        memo.stretchMode = dc->stretchMode;
        memo.width = d.width;
        memo.height = d.height;
        memo.stride = d.stride;
        memo.topDown = d.topDown;
        memo.bpp = d.bpp;
        memo.numColors = d.numColors;
        std::copy(d.colors, d.colors + 256, memo.colors);
        memo.rowLo = rowLo;
        memo.rowHi = rowHi;
        memo.tagging = tagging;
        if (tagging) memo.tagger = tagger;
        memo.rows.assign(d.bits + rowLo * d.stride, d.bits + rowLo * d.stride + keep);
    }
    memo.version = win->surfaceVersion;
    return srcHeight;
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
