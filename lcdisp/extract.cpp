// Extraction of one element's mask by a word-wise flood fill: four pixels per
// 16-bit word, one carry between words, rows spread whole.
#include <algorithm>
#include <new>
#include <vector>

#include "lcdisp/lcdispw.h"

namespace {

constexpr uint16_t kBit0 = 0x0080;  // column 4w
constexpr uint16_t kBit1 = 0x0008;  // column 4w + 1
constexpr uint16_t kBit2 = 0x8000;  // column 4w + 2
constexpr uint16_t kBit3 = 0x0800;  // column 4w + 3

// The work of PlaneExtension, reporting the rows it reached.
void FillPlane(uint16_t* ope, const uint16_t* src, int32_t startline, int32_t& firstRow, int32_t& lastRow) {
    firstRow = lastRow = startline;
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
        if (!UDExtension(row, src + (row - ope), CalcLine(ope, e.line))) continue;
        firstRow = std::min(firstRow, next);
        lastRow = std::max(lastRow, next);
        stack.push_back({next, e.direction > 0 ? +1 : -1});
        if (LineExtension(row, src + (row - ope))) stack.push_back({next, e.direction > 0 ? -1 : +1});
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
    int32_t firstRow, lastRow;
    FillPlane(_ope, _src, startline, firstRow, lastRow);
}

int FillFromSeed(uint16_t* ope, const uint16_t* src, int32_t x, int32_t y, int32_t& firstRow, int32_t& lastRow) {
    const int32_t row = dibheight - 1 - y;
    const size_t word = static_cast<size_t>(row) * dibwidth + x / 4;
    const uint16_t bit = _BitMask[x % 4];
    if (!(src[word] & bit)) return 0;
    ope[word] |= bit;
    LineExtension(CalcLine(ope, row), src + static_cast<size_t>(row) * dibwidth);
    FillPlane(ope, src, row, firstRow, lastRow);
    return 1;
}

MaskInfo* BufferToMask(const uint16_t* bbuf, int32_t firstRow, int32_t lastRow) {
    MaskInfo* m = new (std::nothrow) MaskInfo;
    if (!m) {
        MessageBoxA(nullptr, "Cannot alloc memory for MASK", "Error at LCDISP", MB_OK);
        return nullptr;
    }
    int32_t sx = dibwidth, sy = dibheight, ex = 0, ey = 0;
    bool found = false;
    firstRow = std::max(firstRow, 0);
    lastRow = std::min(lastRow, dibheight - 1);
    for (int32_t r = firstRow; r <= lastRow; r++) {
        const uint16_t* row = bbuf + static_cast<size_t>(r) * dibwidth;
        int32_t first = -1, last = -1;
        for (int32_t i = 0; i < dibwidth; i++) {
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

MaskInfo* BufferToMask(const uint16_t* bbuf) { return BufferToMask(bbuf, 0, dibheight - 1); }
