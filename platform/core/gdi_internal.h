// SPDX-License-Identifier: MIT
// What the drawing sources share: the GDI objects and device contexts, the
// changed boxes and parts that drawing widens and presents, the pixel tags
// of the palette emulation, and what blits remember of a window.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/core_state.h"

namespace layer::core {

struct Dc {
    HWND hwnd = nullptr;  // null: the screen
    bool paint = false;
    RECT clip{};  // client coordinates
    // What IntersectClipRect left of the clip, client coordinates.
    bool narrowed = false;
    RECT narrow{};
    HPALETTE palette = nullptr;
    int stretchMode = BLACKONWHITE;
};

struct Brush {
    COLORREF color = 0;
    bool hollow = false;
    bool stock = false;
};

struct Palette {
    std::vector<PALETTEENTRY> entries;
    bool stock = false;
    bool realized = false;  // mapped into the system palette (emulation)
    std::vector<uint8_t> slots;  // system slot of each reserved entry once realised, 0: none
};

// The emulated system palette: slots 0-9 and 246-255 hold the static
// colours and are never given to a logical palette, so tag 0 means "not
// drawn from a palette".
constexpr int kSystemSlots = 256;
constexpr int kStaticSlots = 20;
constexpr int kFirstFreeSlot = kStaticSlots / 2;
constexpr int kEndFreeSlots = kSystemSlots - kStaticSlots / 2;

struct Icon {
    Image image;
    bool stock = false;
};

struct GdiState {
    std::map<uintptr_t, Dc> dcs;
    std::map<uintptr_t, Brush> brushes;
    std::map<uintptr_t, Palette> palettes;
    std::map<uintptr_t, Icon> icons;
    std::vector<std::pair<std::string, HICON>> namedIcons;
    HGDIOBJ stock[16] = {};
    HICON stockIcon = nullptr;
    HCURSOR stockCursor = nullptr;
    uint32_t slotColor[kSystemSlots] = {};  // 0x00RRGGBB of each system slot
    bool slotUsed[kSystemSlots] = {};
};

inline GdiState& G() {
    static GdiState s;
    return s;
}

template <class T>
uintptr_t Key(T h) {
    return reinterpret_cast<uintptr_t>(h);
}

inline uint32_t Rgb(BYTE r, BYTE g, BYTE b) { return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b; }

inline Dc* FindDc(HDC hdc) {
    auto it = G().dcs.find(Key(hdc));
    return it == G().dcs.end() ? nullptr : &it->second;
}

inline Palette* FindPalette(HPALETTE p) {
    auto it = G().palettes.find(Key(p));
    return it == G().palettes.end() ? nullptr : &it->second;
}

inline RECT Intersect(const RECT& a, const RECT& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

inline bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Device contexts.
const Palette& PaletteOrDefault(HPALETTE p);
bool Target(HDC hdc, Dc*& dc, Window*& w, RECT& clip, RECT* base = nullptr);

// The pieces an unscaled blit widens its changed box by, gathered while it
// runs into the parts presented instead of the box (the changed segments
// of a digit are a small part of the digit's box).
class PartBuilder;
struct PieceLog {
    const RECT* box = nullptr;  // the box whose pieces are gathered; null: none
    PartBuilder* parts = nullptr;
};
extern PieceLog g_pieces;
void AddPiece(PartBuilder& parts, LONG x0, LONG x1, LONG y);
void AddPieces(int64_t x0, int64_t y0, int64_t x1, int64_t y1);

inline void Touch(RECT& box, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    if (x1 <= x0 || y1 <= y0) return;
    if (g_pieces.box == &box) AddPieces(x0, y0, x1, y1);
    if (Empty(box)) {
        box = {LONG(x0), LONG(y0), LONG(x1), LONG(y1)};
        return;
    }
    box.left = std::min<LONG>(box.left, LONG(x0));
    box.top = std::min<LONG>(box.top, LONG(y0));
    box.right = std::max<LONG>(box.right, LONG(x1));
    box.bottom = std::max<LONG>(box.bottom, LONG(y1));
}

// Pixel stores.
void Store(uint32_t* dst, const uint32_t* src, int64_t n, int64_t x, int64_t y, RECT& changed);
uint32_t* Scratch(int64_t n);
uint32_t* TagScratch(int64_t n);
void Drawn(Window& w, const RECT& drawn, const RECT& changed);

// The slot a colour drawn through a DC's palette takes: that of the first
// entry of exactly this colour (the entry the nearest-index rule picks) when
// it is a reserved entry of a realised palette, else none.
struct Tagger {
    uint32_t colors[256];
    uint8_t slots[256];
    int n = 0;
    bool active = false;

    uint8_t slotOf(uint32_t c) const {
        for (int i = 0; i < n; ++i)
            if (colors[i] == c) return slots[i];
        return 0;
    }
};

// Pixel tags of the palette emulation.
bool MakeTagger(HPALETTE palette, Tagger& t);
void StoreTags(Window& w, const uint32_t* slots, int64_t n, int64_t x, int64_t y);
void SlotsOfColors(const Tagger& t, const uint32_t* colors, int64_t n, uint32_t* out);
void ReleaseSlots(Palette& p);

// Per row of every drawing call: each source has its own copy, which the
// compiler inlines.
namespace {

inline uint8_t* TagRow(Window& w, int64_t x, int64_t y) {
    if (w.tags.empty()) w.tags.assign(w.surface.size(), 0);
    return w.tags.data() + y * w.clientWidth + x;
}

// Pixels drawn without a palette lose their slot: they no longer change
// with it. Free while the window was never drawn through one.
inline void ClearTags(Window& w, int64_t x, int64_t y, int64_t n) {
    if (w.tags.empty() || n <= 0) return;
    std::memset(w.tags.data() + y * w.clientWidth + x, 0, static_cast<size_t>(n));
}

}  // namespace

// Rectangles covering row runs added top to bottom: a run joins the
// rectangle that ended on the row above when that wastes few pixels, so a
// change of a few shapes becomes a few rectangles instead of one box over
// all of them. Rectangles may overlap.
class PartBuilder {
public:
    void clear() {
        done_.clear();
        open_.clear();
        bounds_ = {};
    }
    // What the runs cover, once finished.
    const RECT& bounds() const { return bounds_; }
    // Columns [x0, x1) of the h rows from y on; rows come in order, runs of
    // the same rows left to right.
    void add(LONG x0, LONG x1, LONG y, LONG h = 1) {
        if (x1 <= x0 || h <= 0) return;
        for (size_t k = 0; k < open_.size();) {
            if (open_[k].bottom < y) {
                done_.push_back(open_[k]);
                open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(k));
            } else {
                ++k;
            }
        }
        for (RECT& o : open_) {
            if (o.bottom != y || x0 > o.right + kJoin || x1 < o.left - kJoin) continue;
            const LONG l = std::min(o.left, x0), r = std::max(o.right, x1);
            const int64_t before = int64_t(o.right - o.left) * (o.bottom - o.top) + int64_t(x1 - x0) * h;
            if (int64_t(r - l) * (y + h - o.top) - before > kWaste) continue;
            o = {l, o.top, r, LONG(y + h)};
            return;
        }
        open_.push_back({x0, y, x1, LONG(y + h)});
    }
    // The rectangles, or none when one box would do as well: a single
    // part, too many, or parts that cover most of the box anyway.
    const std::vector<RECT>& finish() {
        done_.insert(done_.end(), open_.begin(), open_.end());
        open_.clear();
        int64_t sum = 0;
        for (const RECT& r : done_) {
            sum += int64_t(r.right - r.left) * (r.bottom - r.top);
            Touch(bounds_, r.left, r.top, r.right, r.bottom);  // each is the bounding box of its runs
        }
        const RECT& box = bounds_;
        const int64_t boxArea = int64_t(box.right - box.left) * (box.bottom - box.top);
        if (done_.size() < 2 || done_.size() > kMaxParts || 4 * sum >= 3 * boxArea) done_.clear();
        return done_;
    }

private:
    static constexpr LONG kJoin = 4;  // columns apart that may still join
    static constexpr int64_t kWaste = 64;  // pixels sent for nothing that a join may cost
    static constexpr size_t kMaxParts = 256;
    std::vector<RECT> done_, open_;
    RECT bounds_{};
};

// What the last stretched blit into a window left there: its arguments, the
// colours and the source rows it read, and the surface version after it.
// The next blit with the same arguments and colours into a surface nothing
// else has touched since only redraws what differs in the source: a timer
// that stretches a whole picture for a small change then costs what the
// change costs, not what the window's area costs. The result is the same
// as a full stretch.
struct StretchMemo {
    uint64_t version = 0;
    int args[8] = {};
    RECT clip{};
    int stretchMode = 0;
    int64_t width = 0, height = 0, stride = 0;
    bool topDown = false;
    int bpp = 0;
    uint32_t numColors = 0;
    uint32_t colors[256] = {};
    int64_t rowLo = 0, rowHi = 0;  // source rows [rowLo, rowHi) kept in rows
    std::vector<uint8_t> rows;
    bool tagging = false;  // drawn through a realised palette, whose entries and slots follow
    Tagger tagger;
    // Where the stretch found its pixels: the source column of each
    // destination column [ja, jb), the source row of each destination row
    // [i0, i1) (-1 outside the picture), and the end of the destination
    // rows from each on that show the same source row.
    std::vector<int64_t> cols, rowOf, rowEnd;
    // For each source column from cols.front() to cols.back() + 1, the first
    // of [ja, jb) (counted from ja) that shows it or one to its right.
    std::vector<int32_t> colFirst;
};

std::map<HWND, StretchMemo>& Memos();

// What unscaled blits of a picture left in a window: the picture as they
// drew it and, for each of its rows, the columns [lo, hi) still on the
// screen as drawn then (the surface version says nothing else drew there).
struct DibMemo {
    uint64_t version = 0;
    int64_t width = 0, height = 0, stride = 0;
    bool topDown = false;
    int bpp = 0;
    int64_t ox = 0, k = 0;  // where the picture lies in the window
    uint32_t numColors = 0;
    uint32_t colors[256] = {};
    bool tagging = false;
    Tagger tagger;
    std::vector<uint8_t> rows;
    std::vector<int64_t> lo, hi;
};

std::map<HWND, DibMemo>& DibMemos();

}  // namespace layer::core
