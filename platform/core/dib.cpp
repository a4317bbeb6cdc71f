// SPDX-License-Identifier: MIT
// DIB drawing: reading a DIB's header and colour table, and
// SetDIBitsToDevice, which remembers what it drew so that a repeat draws
// only the source pixels that changed.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "platform/core/core_state.h"
#include "platform/core/dib.h"
#include "platform/core/gdi_internal.h"
#include "platform/core/surface.h"

namespace layer::core {

namespace {

// The bytes [a, b) of [lo, hi) in which two rows differ; false when none do.
// Eight bytes at a time: a stretch compares every source row it reads.
bool ChangedBytes(const uint8_t* row, const uint8_t* old, int64_t lo, int64_t hi, int64_t& a, int64_t& b) {
    if (hi <= lo || std::memcmp(row + lo, old + lo, static_cast<size_t>(hi - lo)) == 0) return false;
    auto word = [](const uint8_t* p) {
        uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    a = lo;
    while (a + 8 <= hi && word(row + a) == word(old + a)) a += 8;
    while (row[a] == old[a]) ++a;
    b = hi;
    while (b - 8 >= a && word(row + b - 8) == word(old + b - 8)) b -= 8;
    while (row[b - 1] == old[b - 1]) --b;
    return true;
}

// Gathers the pieces of box into parts while it lives.
struct KeepPieces {
    KeepPieces(const RECT& box, PartBuilder& parts) {
        parts.clear();
        g_pieces = {&box, &parts};
    }
    ~KeepPieces() { g_pieces = {}; }
    KeepPieces(const KeepPieces&) = delete;
    KeepPieces& operator=(const KeepPieces&) = delete;
};

}  // namespace

std::map<HWND, DibMemo>& DibMemos() {
    static std::map<HWND, DibMemo> m;
    return m;
}

namespace {

// Copies the pixels of columns [c0, c1) of a row, and no other (pixels of
// less than a byte share bytes with their neighbours).
void CopyColumns(uint8_t* dst, const uint8_t* src, int64_t c0, int64_t c1, int bpp) {
    if (c1 <= c0) return;
    const int64_t b0 = c0 * bpp, b1 = c1 * bpp;  // bits, the first pixel in the high bits
    int64_t first = b0 / 8;
    const int64_t last = (b1 - 1) / 8;
    auto part = [&](int64_t byte) {
        const int64_t s = std::max(b0, byte * 8) - byte * 8, e = std::min(b1, byte * 8 + 8) - byte * 8;
        const uint8_t m = static_cast<uint8_t>((0xFFu >> s) & (0xFFu << (8 - e)));
        dst[byte] = static_cast<uint8_t>((dst[byte] & ~m) | (src[byte] & m));
    };
    if (b0 % 8) part(first++);
    if (first > last) return;
    if (b1 % 8) {
        part(last);
        if (last > first) std::memcpy(dst + first, src + first, static_cast<size_t>(last - first));
    } else {
        std::memcpy(dst + first, src + first, static_cast<size_t>(last + 1 - first));
    }
}

}  // namespace

}  // namespace layer::core

using namespace layer;
using namespace layer::core;

// ---------------------------------------------------------------- DIB drawing

int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT startScan,
                      UINT scanLines, const void* bits, const BITMAPINFO* bmi, UINT colorUse) {
    Dc* dc;
    Window* win;
    RECT clip;
    Dib d;
    if (!Target(hdc, dc, win, clip) || !ReadDib(bmi, bits, colorUse, dc->palette, d)) return 0;
    if (scanLines == 0) return 0;
    int64_t lines = std::min<int64_t>(scanLines, std::max<int64_t>(0, d.height - startScan));
    if (!win) return static_cast<int>(lines);
    // Dest row i shows source row ySrc + h - 1 - i (rows counted from the
    // bottom), or ySrc + i for a top-down picture. Only the rows
    // startScan .. startScan + scanLines - 1 are in bits.
    int64_t i0 = std::max<int64_t>(0, int64_t(clip.top) - yDest),
            i1 = std::min<int64_t>(h, int64_t(clip.bottom) - yDest);
    int64_t j0 = std::max<int64_t>(0, int64_t(clip.left) - xDest),
            j1 = std::min<int64_t>(w, int64_t(clip.right) - xDest);
    j0 = std::max<int64_t>(j0, -int64_t(xSrc));
    j1 = std::min<int64_t>(j1, d.width - xSrc);
    RECT drawn{}, changed{};
    static PartBuilder parts;
    KeepPieces keep(changed, parts);
    uint32_t* decoded = j1 > j0 ? Scratch(j1 - j0) : nullptr;
    Tagger t;
    Dib slotDib;
    const bool tagging = j1 > j0 && MakeTagger(dc->palette, t);
    const bool slotTable = tagging && SlotDib(d, t, slotDib);
    uint32_t* slots = tagging ? TagScratch(j1 - j0) : nullptr;

    // With the whole picture in bits, a memo of what earlier blits of it
    // left in the window (same colours, same place) lets this one skip the
    // source pixels that have not changed since.
    const bool whole = startScan == 0 && lines == d.height;
    const int64_t ox = int64_t(xDest) - xSrc;
    const int64_t k = d.topDown ? int64_t(yDest) - ySrc : int64_t(yDest) + ySrc + int64_t(h) - 1;
    DibMemo* memo = nullptr;
    bool same = false;
    if (whole && j1 > j0 && i1 > i0) {
        memo = &DibMemos()[win->handle];
        same = memo->version != 0 && memo->version == win->surfaceVersion && memo->width == d.width &&
               memo->height == d.height && memo->stride == d.stride && memo->topDown == d.topDown &&
               memo->bpp == d.bpp && memo->ox == ox && memo->k == k && memo->numColors == d.numColors &&
               std::equal(d.colors, d.colors + d.numColors, memo->colors) && memo->tagging == tagging &&
               (!tagging || (memo->tagger.n == t.n && std::equal(t.colors, t.colors + t.n, memo->tagger.colors) &&
                             std::equal(t.slots, t.slots + t.n, memo->tagger.slots)));
        if (!same) {
            memo->width = d.width;
            memo->height = d.height;
            memo->stride = d.stride;
            memo->topDown = d.topDown;
            memo->bpp = d.bpp;
            memo->ox = ox;
            memo->k = k;
            memo->numColors = d.numColors;
            std::copy(d.colors, d.colors + 256, memo->colors);
            memo->tagging = tagging;
            if (tagging) memo->tagger = t;
            memo->rows.assign(static_cast<size_t>(d.height * d.stride), 0);
            memo->lo.assign(static_cast<size_t>(d.height), 0);
            memo->hi.assign(static_cast<size_t>(d.height), 0);
        }
    } else if (whole || j1 <= j0) {
        // Nothing drawn from the picture: the memo stays as it was.
    } else {
        DibMemos().erase(win->handle);
    }

    // Draws destination columns [ja, jb) of destination row i from row.
    auto run = [&](int64_t i, const uint8_t* row, uint32_t* line, int64_t ja, int64_t jb) {
        if (jb <= ja) return;
        uint32_t* dec = decoded + (ja - j0);
        uint32_t* sl = slots ? slots + (ja - j0) : nullptr;
        if (slotTable && d.bpp == 4 && ((int64_t(xSrc) + ja) & 1) == 0) {
            d.storeRun4(row, int64_t(xSrc) + ja, jb - ja, line + xDest + ja, xDest + ja, yDest + i, changed, &slotDib,
                        TagRow(*win, xDest + ja, yDest + i));
            Touch(win->taggedBox, xDest + ja, yDest + i, xDest + jb, yDest + i + 1);
            SurfaceChanged(*win);  // tags written in place
        } else if (tagging) {
            d.decodeRun(row, int64_t(xSrc) + ja, jb - ja, dec);
            Store(line + xDest + ja, dec, jb - ja, xDest + ja, yDest + i, changed);
            if (slotTable)
                slotDib.decodeRun(row, int64_t(xSrc) + ja, jb - ja, sl);
            else
                SlotsOfColors(t, dec, jb - ja, sl);
            StoreTags(*win, sl, jb - ja, xDest + ja, yDest + i);
        } else if (d.bpp == 4 && ((int64_t(xSrc) + ja) & 1) == 0) {
            d.storeRun4(row, int64_t(xSrc) + ja, jb - ja, line + xDest + ja, xDest + ja, yDest + i, changed);
            ClearTags(*win, xDest + ja, yDest + i, jb - ja);
        } else {
            d.decodeRun(row, int64_t(xSrc) + ja, jb - ja, dec);
            Store(line + xDest + ja, dec, jb - ja, xDest + ja, yDest + i, changed);
            ClearTags(*win, xDest + ja, yDest + i, jb - ja);
        }
    };
    int64_t firstRow = -1, lastRow = -1;  // the rows drawn
    if (same && j1 > j0 && d.bpp == 4) {
        // A timer's blits find the box's lines out of cache: all of them
        // fetched at once, so that their misses overlap.
        for (int64_t i = i0; i < i1; ++i) {
            const int64_t r = d.topDown ? int64_t(ySrc) + i : int64_t(ySrc) + int64_t(h) - 1 - i;
            if (r < int64_t(startScan) || r >= int64_t(startScan) + lines || r < 0 || r >= d.height) continue;
            const int64_t b0 = (int64_t(xSrc) + j0) / 2, b1 = (int64_t(xSrc) + j1 + 1) / 2;
            for (int64_t b = b0; b < b1; b += 64) __builtin_prefetch(memo->rows.data() + r * d.stride + b);
            __builtin_prefetch(memo->rows.data() + r * d.stride + b1 - 1);
            const uint32_t* line = win->surface.data() + (yDest + i) * win->clientWidth + xDest;
            for (int64_t j = j0; j < j1; j += 16) __builtin_prefetch(line + j, 1);
            __builtin_prefetch(line + j1 - 1, 1);
            if (slotTable) {
                const uint8_t* t = TagRow(*win, xDest + j0, yDest + i);
                for (int64_t j = 0; j < j1 - j0; j += 64) __builtin_prefetch(t + j, 1);
                __builtin_prefetch(t + (j1 - j0) - 1, 1);
            }
        }
    }
    RECT tagsWritten{};  // tags written in place without StoreTags
    for (int64_t i = i0; i < i1; ++i) {
        int64_t r = d.topDown ? int64_t(ySrc) + i : int64_t(ySrc) + int64_t(h) - 1 - i;
        if (r < int64_t(startScan) || r >= int64_t(startScan) + lines || r < 0 || r >= d.height) continue;
        const uint8_t* row = d.bits + (r - startScan) * d.stride;
        uint32_t* line = win->surface.data() + (yDest + i) * win->clientWidth;
        if (firstRow < 0) firstRow = i;
        lastRow = i;
        if (j1 <= j0) continue;
        const int64_t c0 = int64_t(xSrc) + j0, c1 = int64_t(xSrc) + j1;  // source columns
        if (!memo) {
            run(i, row, line, j0, j1);
            continue;
        }
        uint8_t* old = memo->rows.data() + r * d.stride;
        int64_t& lo = memo->lo[size_t(r)];
        int64_t& hi = memo->hi[size_t(r)];
        const int64_t a = std::max(c0, lo), b = std::min(c1, hi);
        if (same && a < b && d.bpp == 4 && (!tagging || slotTable)) {
            // Columns [a, b) are on the screen as old has them: of the
            // whole bytes among them only those that changed are stored; a
            // pixel sharing its byte with a column outside is drawn as it
            // is, as is everything outside.
            const int64_t ca = (a + 1) & ~int64_t{1}, cb = std::max(ca, b & ~int64_t{1});
            run(i, row, line, j0, ca - xSrc);
            if (cb > ca) {
                const int64_t x = xDest + (ca - xSrc), y = yDest + i;
                uint8_t* tags = slotTable ? TagRow(*win, x, y) : nullptr;
                if (d.storeChanged4(row, old, ca / 2, cb / 2, line + x, x, y, changed, slotTable ? &slotDib : nullptr,
                                    tags)) {
                    if (tags)
                        Touch(tagsWritten, x, y, x + (cb - ca), y + 1);
                    else
                        ClearTags(*win, x, y, cb - ca);
                }
            }
            run(i, row, line, cb - xSrc, j1);
        } else if (same && a < b) {
            // Columns [a, b) are on the screen as old has them: only those
            // whose bytes changed are drawn, and what lies outside.
            run(i, row, line, j0, a - xSrc);
            int64_t x = 0, y = 0;
            if (ChangedBytes(row, old, a * d.bpp / 8, (b * d.bpp + 7) / 8, x, y)) {
                // Between the first and last changed bytes, runs of 16
                // unchanged bytes or more are left out too (the segments
                // of a digit that stay as they were).
                auto draw = [&](int64_t p, int64_t q) {
                    const int64_t ca = std::max(a, p * 8 / d.bpp), cb = std::min(b, (q * 8 + d.bpp - 1) / d.bpp);
                    run(i, row, line, ca - xSrc, cb - xSrc);
                };
                int64_t from = x, p = x;
                while (p + 16 <= y) {
                    if (std::memcmp(row + p, old + p, 16) != 0) {
                        p += 16;
                        continue;
                    }
                    int64_t q = p + 16;
                    while (q + 16 <= y && std::memcmp(row + q, old + q, 16) == 0) q += 16;
                    if (p > from) draw(from, p);
                    from = p = q;
                }
                if (y > from) draw(from, y);
            }
            run(i, row, line, b - xSrc, j1);
        } else {
            run(i, row, line, j0, j1);
        }
        CopyColumns(old, row, c0, c1, d.bpp);
        if (same && lo < hi && c0 <= hi && c1 >= lo) {
            lo = std::min(lo, c0);
            hi = std::max(hi, c1);
        } else {
            lo = c0;
            hi = c1;
        }
    }
    if (firstRow >= 0) Touch(drawn, xDest + j0, yDest + firstRow, xDest + j1, yDest + lastRow + 1);
    if (!Empty(tagsWritten)) {
        Touch(win->taggedBox, tagsWritten.left, tagsWritten.top, tagsWritten.right, tagsWritten.bottom);
        SurfaceChanged(*win);
    }
    if (!Empty(changed)) SurfaceChanged(*win);
    const std::vector<RECT>& p = parts.finish();
    PresentParts(*win, changed, p.data(), p.size());
    if (!Empty(drawn)) win->lastPresented = drawn;
    if (memo) memo->version = win->surfaceVersion;
    return static_cast<int>(lines);
}
