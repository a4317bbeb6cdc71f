// SPDX-License-Identifier: MIT
// Stretched blits (StretchDIBits), and the pixel stores and presented parts
// every drawing call shares.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "platform/core/core_state.h"
#include "platform/core/dib.h"
#include "platform/core/gdi_internal.h"
#include "platform/core/stretch.h"
#include "platform/core/surface.h"

namespace layer::core {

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

int64_t StretchSource(int64_t p, int64_t s, int64_t d) {
    if (d >= s) return (2 * p + 1) * s / (2 * d);
    return s - 1 - ((d - 1 - p) * s + d / 2) / d;
}

}  // namespace layer::core

using namespace layer;
using namespace layer::core;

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
