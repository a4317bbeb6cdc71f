// SPDX-License-Identifier: MIT
// The reader of device-independent bitmaps that the blits share, and the
// slot tables the palette emulation decodes pixels' tags from.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/core/gdi_internal.h"

namespace layer::core {

// The blits decode pixels in their innermost loops: each source that draws
// has its own copy of the reader, which the compiler inlines there.
namespace {

// A device-independent bitmap ready for reading.
struct Dib {
    const uint8_t* bits = nullptr;
    int64_t width = 0, height = 0;  // height > 0
    bool topDown = false;
    int bpp = 0;
    int64_t stride = 0;
    uint32_t colors[256] = {};
    uint32_t numColors = 0;
    mutable uint32_t pairs[256][2];  // 4 bits per pixel: the two colours of each byte
    mutable bool pairsReady = false;

    // Colours of n source pixels: columns x0, x0 + 1, ... (cols null) or
    // cols[0 .. n - 1]. Entries of the colour table past its end are 0.
    // Colours of n source pixels from column x0 on: the common unscaled
    // case, a byte at a time where pixels share bytes.
    void decodeRun(const uint8_t* row, int64_t x0, int64_t n, uint32_t* out) const {
        int64_t j = 0;
        switch (bpp) {
            case 4: {
                if (n > 0 && (x0 & 1)) out[j++] = colors[row[x0 >> 1] & 0x0F];
                const uint8_t* p = row + ((x0 + j) >> 1);
                makePairs();
                for (; j + 1 < n; j += 2, ++p) std::memcpy(out + j, pairs[*p], sizeof pairs[0]);
                if (j < n) out[j] = colors[*p >> 4];
                break;
            }
            case 8:
                for (const uint8_t* p = row + x0; j < n; ++j) out[j] = colors[p[j]];
                break;
            default:
                decode(
                    row, n, [x0](int64_t k) { return x0 + k; }, out);
                break;
        }
    }

    // 4 bits per pixel from an even column x0: n pixels stored over dst
    // in one pass, a byte (two pixels) at a time, without a decoded copy.
    // Widens changed by what differed (x, y: where dst[0] is).
    // With slots (the picture's slot table) and tags, the pixels' palette
    // slots are stored over tags in the same pass.
    void storeRun4(const uint8_t* row, int64_t x0, int64_t n, uint32_t* dst, int64_t x, int64_t y, RECT& changed,
                   const Dib* slots = nullptr, uint8_t* tags = nullptr) const {
        makePairs();
        const uint8_t* p = row + (x0 >> 1);
        int64_t lo = -1, hi = -1, j = 0;
        if (slots && tags) {
            slots->makeTagPairs();
            const uint8_t* q = p;
            int64_t k = 0;
            for (; k + 1 < n; k += 2, ++q) std::memcpy(tags + k, &slots->tagPairs[*q], 2);
            if (k < n) tags[k] = static_cast<uint8_t>(slots->colors[*q >> 4]);
        }
        // The first pair that differs and the last; all from one to the
        // other are stored as they are, the same pixels as storing only
        // what differs, without a comparison for each (a whole picture
        // drawn over the background differs everywhere).
        const int64_t whole = n & ~int64_t(1);  // the pixels of whole bytes
        for (; j < whole; j += 2, ++p) {
            const uint32_t* v = pairs[*p];
            if (dst[j] != v[0] || dst[j + 1] != v[1]) break;
        }
        if (j < whole) {
            lo = dst[j] != pairs[*p][0] ? j : j + 1;
            int64_t k = whole - 2;
            const uint8_t* q = row + (x0 >> 1) + k / 2;
            for (; k > j; k -= 2, --q) {
                const uint32_t* v = pairs[*q];
                if (dst[k] != v[0] || dst[k + 1] != v[1]) break;
            }
            hi = dst[k + 1] != pairs[*q][1] ? k + 2 : k + 1;
            for (; j <= k; j += 2, ++p) std::memcpy(dst + j, pairs[*p], sizeof pairs[0]);
        }
        j = whole;
        p = row + (x0 >> 1) + whole / 2;
        if (j < n && dst[j] != colors[*p >> 4]) {
            if (lo < 0) lo = j;
            hi = j + 1;
            dst[j] = colors[*p >> 4];
        }
        if (lo >= 0) Touch(changed, x + lo, y, x + hi, y + 1);
    }

    // 4 bits per pixel: of the bytes [p0, p1) of row, only the runs that
    // differ from old (what the screen shows for them) are stored, two
    // pixels a byte, over dst (the pixel of byte p0's left half; x, y:
    // where it is) and, with slots, their slots over tags. Eight bytes are
    // compared at a time: a digit's change leaves most of its box as it
    // was. Each run widens changed by the pixels from the first to the last
    // whose colour differs; a run ends at kRunGap unchanged bytes, so that
    // the two sides of a digit go to the screen on their own. True when any
    // byte differed.
    static constexpr int64_t kRunGap = 8;
    bool storeChanged4(const uint8_t* row, const uint8_t* old, int64_t p0, int64_t p1, uint32_t* dst, int64_t x,
                       int64_t y, RECT& changed, const Dib* slots = nullptr, uint8_t* tags = nullptr) const {
        makePairs();
        if (slots) slots->makeTagPairs();
        bool any = false;
        for (int64_t p = NextDifference(row, old, p0, p1); p < p1; p = NextDifference(row, old, p, p1)) {
            any = true;
            const int64_t q = RunEnd(row, old, p + 1, p1);  // the run is [p, q)
            // The first and last pixels whose colour changes; what lies
            // between is written as it is.
            uint32_t* d = dst + 2 * (p - p0);
            const int64_t n = 2 * (q - p);
            int64_t lo = 0, hi = n;
            for (; lo < n; ++lo)
                if (d[lo] != pairs[row[p + lo / 2]][lo & 1]) break;
            if (lo < n)
                while (d[hi - 1] == pairs[row[p + (hi - 1) / 2]][(hi - 1) & 1]) --hi;
            for (int64_t k = p; k < q; ++k) std::memcpy(d + 2 * (k - p), pairs[row[k]], sizeof pairs[0]);
            if (tags) {
                uint8_t* t = tags + 2 * (p - p0);
                for (int64_t k = p; k < q; ++k) std::memcpy(t + 2 * (k - p), slots->tagPairs[row[k]], 2);
            }
            if (lo < n) Touch(changed, x + 2 * (p - p0) + lo, y, x + 2 * (p - p0) + hi, y + 1);
            p = q;
        }
        return any;
    }

    // Where a run of changed bytes that goes on at least to q ends: before
    // kRunGap equal bytes, or at end.
    static int64_t RunEnd(const uint8_t* row, const uint8_t* old, int64_t q, int64_t end) {
        static_assert(kRunGap == 8, "a word at a time");
        while (q + 8 <= end) {
            uint64_t u, w;
            std::memcpy(&u, row + q, sizeof u);
            std::memcpy(&w, old + q, sizeof w);
            const uint64_t diff = u ^ w;
            if (!diff) return q;
            // Past the last byte of the word that differs (row[q + k] is
            // byte k in little-endian order).
            q += 8 - (std::endian::native == std::endian::little ? __builtin_clzll(diff) : __builtin_ctzll(diff)) / 8;
        }
        int64_t last = q - 1;
        for (int64_t k = q; k < end; ++k)
            if (row[k] != old[k]) last = k;
        return last + 1;
    }

    // The first byte in [p, end) where row and old differ, or end.
    static int64_t NextDifference(const uint8_t* row, const uint8_t* old, int64_t p, int64_t end) {
        for (; p + 8 <= end; p += 8) {
            uint64_t u, w;
            std::memcpy(&u, row + p, sizeof u);
            std::memcpy(&w, old + p, sizeof w);
            if (u != w) {
                const uint64_t diff = u ^ w;
                // Byte k of the word is row[p + k] in little-endian order.
                return p +
                       (std::endian::native == std::endian::little ? __builtin_ctzll(diff) : __builtin_clzll(diff)) / 8;
            }
        }
        for (; p < end; ++p)
            if (row[p] != old[p]) return p;
        return end;
    }

    // For a slot table: the slots of both pixels of each byte value as
    // they lie in the tag bytes (left pixel first).
    mutable uint8_t tagPairs[256][2];
    mutable bool tagPairsReady = false;
    void makeTagPairs() const {
        if (tagPairsReady) return;
        for (int b = 0; b < 256; ++b) {
            tagPairs[b][0] = static_cast<uint8_t>(colors[b >> 4]);
            tagPairs[b][1] = static_cast<uint8_t>(colors[b & 0x0F]);
        }
        tagPairsReady = true;
    }

    void makePairs() const {
        if (pairsReady) return;
        // Both pixels of each byte value at once.
        for (int b = 0; b < 256; ++b) {
            pairs[b][0] = colors[b >> 4];
            pairs[b][1] = colors[b & 0x0F];
        }
        pairsReady = true;
    }

    template <class Col>
    void decode(const uint8_t* row, int64_t n, Col col, uint32_t* out) const {
        switch (bpp) {
            case 1:
                for (int64_t j = 0; j < n; ++j) {
                    int64_t x = col(j);
                    out[j] = colors[(row[x >> 3] >> (7 - (x & 7))) & 1];
                }
                break;
            case 4:
                for (int64_t j = 0; j < n; ++j) {
                    int64_t x = col(j);
                    out[j] = colors[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F];
                }
                break;
            case 8:
                for (int64_t j = 0; j < n; ++j) out[j] = colors[row[col(j)]];
                break;
            case 16:
                for (int64_t j = 0; j < n; ++j) {
                    int64_t x = col(j);
                    unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
                    unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
                    out[j] = Rgb(BYTE((r << 3) | (r >> 2)), BYTE((g << 3) | (g >> 2)), BYTE((b << 3) | (b >> 2)));
                }
                break;
            case 24:
                for (int64_t j = 0; j < n; ++j) {
                    int64_t x = col(j);
                    out[j] = Rgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                }
                break;
            default:
                for (int64_t j = 0; j < n; ++j) {
                    int64_t x = col(j);
                    out[j] = Rgb(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
                }
                break;
        }
    }
};

bool ReadDib(const BITMAPINFO* bmi, const void* bits, UINT usage, HPALETTE dcPalette, Dib& d) {
    if (!bmi || !bits) return false;
    const BITMAPINFOHEADER& h = bmi->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1 ||
        h.biCompression != BI_RGB)
        return false;
    if (h.biBitCount != 1 && h.biBitCount != 4 && h.biBitCount != 8 && h.biBitCount != 16 && h.biBitCount != 24 &&
        h.biBitCount != 32)
        return false;
    if (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS) return false;
    d.bits = static_cast<const uint8_t*>(bits);
    d.width = h.biWidth;
    d.topDown = h.biHeight < 0;
    d.height = d.topDown ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    d.bpp = h.biBitCount;
    d.stride = (d.width * d.bpp + 31) / 32 * 4;
    if (d.bpp <= 8) {
        uint32_t max = 1u << d.bpp;
        d.numColors = h.biClrUsed && h.biClrUsed < max ? h.biClrUsed : max;
        const uint8_t* table = reinterpret_cast<const uint8_t*>(bmi) + h.biSize;
        if (usage == DIB_RGB_COLORS) {
            for (uint32_t i = 0; i < d.numColors; ++i) {
                RGBQUAD q;
                std::memcpy(&q, table + 4 * i, sizeof q);
                d.colors[i] = Rgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
            }
        } else {
            const Palette& pal = PaletteOrDefault(dcPalette);
            for (uint32_t i = 0; i < d.numColors; ++i) {
                WORD idx;
                std::memcpy(&idx, table + 2 * i, sizeof idx);
                const PALETTEENTRY& e = pal.entries[idx < pal.entries.size() ? idx : 0];
                d.colors[i] = Rgb(e.peRed, e.peGreen, e.peBlue);
            }
        }
    }
    return true;
}

// The picture with each colour-table entry replaced by its slot: decoding
// it gives the slots of the pixels the same way as their colours.
bool SlotDib(const Dib& d, const Tagger& t, Dib& out) {
    if (d.bpp > 8) return false;
    out.bits = d.bits;
    out.width = d.width;
    out.height = d.height;
    out.topDown = d.topDown;
    out.bpp = d.bpp;
    out.stride = d.stride;
    out.numColors = d.numColors;
    for (uint32_t i = 0; i < 256; ++i) out.colors[i] = i < d.numColors ? t.slotOf(d.colors[i]) : 0;
    out.pairsReady = false;
    out.tagPairsReady = false;
    return true;
}

}  // namespace
}  // namespace layer::core
