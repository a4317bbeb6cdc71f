// SPDX-License-Identifier: MIT
// Extraction of one element's mask by a word-wise flood fill: four pixels per
// 16-bit word, one carry between words.
#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "lcdisp/lcdispw.h"

namespace {

constexpr uint16_t kBit0 = 0x0080;  // column 4w
constexpr uint16_t kBit1 = 0x0008;  // column 4w + 1
constexpr uint16_t kBit2 = 0x8000;  // column 4w + 2
constexpr uint16_t kBit3 = 0x0800;  // column 4w + 3

// The words of a fill row that may be non-zero; empty when lo > hi. Every
// word outside it is 0, so the spreading steps can skip those words and
// still change exactly the words that the whole-row steps change.
struct Span {
    int32_t lo = INT32_MAX;
    int32_t hi = -1;
    void Add(int32_t i) {
        lo = std::min(lo, i);
        hi = std::max(hi, i);
    }
};

// One word of LineExtension's left-to-right pass.
inline uint16_t SpreadRight(uint16_t w, uint16_t d, int c) {
    if (c && (d & kBit0)) w |= kBit0;
    if ((w & kBit0) && (d & kBit1)) w |= kBit1;
    if ((w & kBit1) && (d & kBit2)) w |= kBit2;
    if ((w & kBit2) && (d & kBit3)) w |= kBit3;
    return w;
}

// One word of the right-to-left pass.
inline uint16_t SpreadLeft(uint16_t w, uint16_t d, int c) {
    if (c && (d & kBit3)) w |= kBit3;
    if ((w & kBit3) && (d & kBit2)) w |= kBit2;
    if ((w & kBit2) && (d & kBit1)) w |= kBit1;
    if ((w & kBit1) && (d & kBit0)) w |= kBit0;
    return w;
}

// LineExtension over the row's span. Words left of the span start with no
// carry and no fill, so they stay 0; the same holds right of the span once
// the carry has died out.
int LineExtensionSpan(uint16_t* ope, const uint16_t* src, Span& span) {
    if (span.lo > span.hi) return 0;
    int changed = 0;
    int c = 0;
    int32_t hi = span.hi;
    for (int32_t i = span.lo; i < dibwidth && (i <= span.hi || c); i++) {
        const uint16_t d = src[i];
        if (d == 0) {
            c = 0;
            continue;
        }
        uint16_t w = SpreadRight(ope[i], d, c);
        if (w != ope[i]) changed = 1;
        w &= d;
        c = (w & kBit3) ? 1 : 0;
        ope[i] = w;
        if (w) hi = std::max(hi, i);
    }
    c = 0;
    int32_t lo = span.lo;
    for (int32_t i = hi; i >= 0 && (i >= span.lo || c); i--) {
        const uint16_t d = src[i];
        if (d == 0) {
            c = 0;
            continue;
        }
        const uint16_t w = SpreadLeft(ope[i], d, c);
        if (w != ope[i]) changed = 1;
        c = (w & kBit0) ? 1 : 0;
        ope[i] = w;
        if (w) lo = std::min(lo, i);
    }
    span.lo = lo;
    span.hi = hi;
    return changed;
}

// UDExtension from an adjacent row: only words under its span can add.
int UDExtensionSpan(uint16_t* ope, const uint16_t* src, const uint16_t* last, const Span& lastSpan, Span& span) {
    int changed = 0;
    for (int32_t i = lastSpan.lo; i <= lastSpan.hi; i++) {
        const uint16_t a = src[i] & last[i];
        if (a != 0 && (ope[i] | a) != ope[i]) {
            ope[i] |= a;
            changed = 1;
            span.Add(i);
        }
    }
    return changed;
}

// The work of PlaneExtension. Only row startline may hold fill bits at the
// start (spans[startline] covers them); reports the box the fill reached.
void FillPlane(uint16_t* ope, const uint16_t* src, int32_t startline, std::vector<Span>& spans, FillBox& box) {
    // Grows as needed: a region with many bends needs many entries.
    std::vector<LineStack> stack;
    stack.reserve(64);
    stack.push_back({startline, +1});
    stack.push_back({startline, -1});
    while (!stack.empty()) {
        const LineStack e = stack.back();
        stack.pop_back();
        int32_t next;
        if (e.direction > 0) {
            if (e.line <= 0) continue;
            next = e.line - 1;
        } else {
            if (e.line >= dibheight - 1) continue;
            next = e.line + 1;
        }
        uint16_t* row = CalcLine(ope, next);
        const uint16_t* srow = src + (row - ope);
        if (!UDExtensionSpan(row, srow, CalcLine(ope, e.line), spans[e.line], spans[next])) continue;
        stack.push_back({next, e.direction > 0 ? +1 : -1});
        if (LineExtensionSpan(row, srow, spans[next])) stack.push_back({next, e.direction > 0 ? -1 : +1});
    }
    box = FillBox{dibheight, -1, dibwidth, -1};
    for (int32_t r = 0; r < dibheight; r++) {
        if (spans[r].lo > spans[r].hi) continue;
        box.firstRow = std::min(box.firstRow, r);
        box.lastRow = std::max(box.lastRow, r);
        box.firstWord = std::min(box.firstWord, spans[r].lo);
        box.lastWord = std::max(box.lastWord, spans[r].hi);
    }
}

}  // namespace

uint16_t* CalcLine(uint16_t* base, int32_t line) { return base + static_cast<ptrdiff_t>(line) * dibwidth; }

int LineExtension(uint16_t* _ope, const uint16_t* _src) {
    int changed = 0;
    int c = 0;
    for (int32_t i = 0; i < dibwidth; i++) {
        const uint16_t d = _src[i];
        if (d == 0) {
            c = 0;
            continue;
        }
        uint16_t w = _ope[i];
        if (c && (d & kBit0)) w |= kBit0;
        if ((w & kBit0) && (d & kBit1)) w |= kBit1;
        if ((w & kBit1) && (d & kBit2)) w |= kBit2;
        if ((w & kBit2) && (d & kBit3)) w |= kBit3;
        if (w != _ope[i]) changed = 1;
        w &= d;
        c = (w & kBit3) ? 1 : 0;
        _ope[i] = w;
    }
    c = 0;
    for (int32_t i = dibwidth - 1; i >= 0; i--) {
        const uint16_t d = _src[i];
        if (d == 0) {
            c = 0;
            continue;
        }
        uint16_t w = _ope[i];
        if (c && (d & kBit3)) w |= kBit3;
        if ((w & kBit3) && (d & kBit2)) w |= kBit2;
        if ((w & kBit2) && (d & kBit1)) w |= kBit1;
        if ((w & kBit1) && (d & kBit0)) w |= kBit0;
        if (w != _ope[i]) changed = 1;
        c = (w & kBit0) ? 1 : 0;
        _ope[i] = w;
    }
    return changed;
}

int UDExtension(uint16_t* _ope, const uint16_t* _src, const uint16_t* _last) {
    int changed = 0;
    for (int32_t i = 0; i < dibwidth; i++) {
        const uint16_t a = _src[i] & _last[i];
        if (a != 0 && (_ope[i] | a) != _ope[i]) {
            _ope[i] |= a;
            changed = 1;
        }
    }
    return changed;
}

void PlaneExtension(uint16_t* _ope, const uint16_t* _src, int32_t startline) {
    std::vector<Span> spans(dibheight);
    const uint16_t* row = CalcLine(_ope, startline);
    for (int32_t i = 0; i < dibwidth; i++)
        if (row[i]) spans[startline].Add(i);
    FillBox box;
    FillPlane(_ope, _src, startline, spans, box);
}

int FillFromSeed(uint16_t* ope, const uint16_t* src, int32_t x, int32_t y, FillBox& box) {
    const int32_t row = dibheight - 1 - y;
    const size_t word = static_cast<size_t>(row) * dibwidth + x / 4;
    const uint16_t bit = _BitMask[x % 4];
    if (!(src[word] & bit)) return 0;
    ope[word] |= bit;
    std::vector<Span> spans(dibheight);
    spans[row].Add(x / 4);
    LineExtensionSpan(CalcLine(ope, row), src + static_cast<size_t>(row) * dibwidth, spans[row]);
    FillPlane(ope, src, row, spans, box);
    return 1;
}

MaskInfo* BufferToMask(const uint16_t* bbuf, const FillBox& within) {
    MaskInfo* m = new (std::nothrow) MaskInfo;
    if (!m) {
        MessageBoxA(nullptr, "Cannot alloc memory for MASK", "Error at LCDISP", MB_OK);
        return nullptr;
    }
    const int32_t firstRow = std::max(within.firstRow, 0), lastRow = std::min(within.lastRow, dibheight - 1);
    const int32_t firstWord = std::max(within.firstWord, 0), lastWord = std::min(within.lastWord, dibwidth - 1);
    int32_t sx = dibwidth, sy = dibheight, ex = 0, ey = 0;
    bool found = false;
    for (int32_t r = firstRow; r <= lastRow; r++) {
        const uint16_t* row = bbuf + static_cast<size_t>(r) * dibwidth;
        int32_t first = -1, last = -1;
        for (int32_t i = firstWord; i <= lastWord; i++) {
            if (row[i]) {
                if (first < 0) first = i;
                last = i;
            }
        }
        if (first < 0) continue;
        found = true;
        sx = std::min(sx, first);
        ex = std::max(ex, last);
        sy = std::min(sy, r);
        ey = std::max(ey, r);
    }
    m->x = sx;
    m->y = sy;
    if (!found) {
        // Empty region: an empty box and no row data.
        m->sizex = m->sizey = 0;
        return m;
    }
    m->sizex = ex - sx + 1;
    m->sizey = ey - sy + 1;
    m->mask = new (std::nothrow) uint16_t[static_cast<size_t>(m->sizex) * m->sizey];
    if (!m->mask) {
        delete m;
        MessageBoxA(nullptr, "Cannot alloc memory for MASK", "Error at LCDISP", MB_OK);
        return nullptr;
    }
    for (int32_t j = 0; j < m->sizey; j++)
        std::copy_n(bbuf + static_cast<size_t>(sy + j) * dibwidth + sx, m->sizex,
                    m->mask + static_cast<size_t>(j) * m->sizex);
    return m;
}

MaskInfo* BufferToMask(const uint16_t* bbuf) { return BufferToMask(bbuf, FillBox{0, dibheight - 1, 0, dibwidth - 1}); }
