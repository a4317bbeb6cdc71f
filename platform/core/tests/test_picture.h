// SPDX-License-Identifier: MIT
// A bottom-up BI_RGB picture of 4 or 8 bits with its colour table, for the
// drawing tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/win32.h"

struct TestPicture {
    int width, height, bpp;
    std::vector<uint8_t> info;  // header + colour table
    std::vector<uint8_t> bits;
    int stride;

    // fill gives the colour index of column x in row r (counted from the bottom).
    TestPicture(int w, int h, int bitsPerPixel, const std::function<int(int x, int r)>& fill)
        : width(w), height(h), bpp(bitsPerPixel) {
        int colors = 1 << bpp;
        info.assign(sizeof(BITMAPINFOHEADER) + 4 * colors, 0);
        BITMAPINFOHEADER hdr{};
        hdr.biSize = sizeof hdr;
        hdr.biWidth = w;
        hdr.biHeight = h;
        hdr.biPlanes = 1;
        hdr.biBitCount = static_cast<WORD>(bpp);
        hdr.biCompression = BI_RGB;
        std::memcpy(info.data(), &hdr, sizeof hdr);
        for (int i = 0; i < colors; ++i) {
            RGBQUAD q{GetBValue(TableColor(i)), GetGValue(TableColor(i)), GetRValue(TableColor(i)), 0};
            std::memcpy(info.data() + sizeof hdr + 4 * i, &q, 4);
        }
        stride = (w * bpp + 31) / 32 * 4;
        bits.assign(static_cast<size_t>(stride) * h, 0);
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x) set(x, r, fill(x, r) % colors);
    }
    // Entry i of the colour table as an RGB() value: every entry differs.
    static COLORREF TableColor(int i) { return RGB(i * 7, 255 - i, i); }
    // Entry i as the surface's 0x00RRGGBB.
    static uint32_t SurfaceColor(int i) {
        COLORREF c = TableColor(i);
        return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | uint32_t(GetBValue(c));
    }
    const BITMAPINFO* bmi() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
    BITMAPINFOHEADER& header() { return *reinterpret_cast<BITMAPINFOHEADER*>(info.data()); }
    // Row r counted from the bottom; the left pixel in the high nibble.
    void set(int x, int r, int v) {
        uint8_t* row = bits.data() + static_cast<size_t>(r) * stride;
        if (bpp == 8) {
            row[x] = static_cast<uint8_t>(v);
        } else {
            int shift = (x & 1) ? 0 : 4;
            row[x / 2] = static_cast<uint8_t>((row[x / 2] & ~(0xF << shift)) | (v << shift));
        }
    }
    int index(int x, int r) const {
        const uint8_t* row = bits.data() + static_cast<size_t>(r) * stride;
        return bpp == 8 ? row[x] : (row[x / 2] >> ((x & 1) ? 0 : 4)) & 0xF;
    }
    // The colour of a pixel as 0x00RRGGBB.
    uint32_t color(int x, int r) const { return SurfaceColor(index(x, r)); }
};
