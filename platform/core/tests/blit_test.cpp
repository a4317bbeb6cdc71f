// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

#include "layer_fixture.h"
#include "platform/core/backend.h"
#include "test_picture.h"

using namespace fixture;

namespace {

// The drawing tests' picture, filled with a pattern that has no runs.
struct Picture : TestPicture {
    Picture(int w, int h, int bitsPerPixel)
        : TestPicture(w, h, bitsPerPixel, [](int x, int r) { return x * 7 + r * 3 + (x / 5) * (r / 3); }) {}
};

class BlitTest : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        RECT all{0, 0, 640, 400};
        sentinel = CreateSolidBrush(RGB(1, 2, 3));
        FillRect(hdc, &all, sentinel);
        backend.presented.clear();
    }
    void TearDown() override {
        DeleteObject(sentinel);
        SurfaceTest::TearDown();
    }
    // A framed window whose client area is w x h.
    HWND WindowWithClient(int w, int h) {
        RECT frame{0, 0, w, h};
        AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
        return MakeWindow(frame.right - frame.left, frame.bottom - frame.top);
    }
    static constexpr uint32_t kSentinel = 0x010203;
    HBRUSH sentinel{};
};

TEST_F(BlitTest, PartialSetDIBitsToDeviceLandsAtWindowLineHMinusOneMinusTopRow) {
    Picture pic(640, 400, 4);
    // The changed box of one segment: columns 96..131, rows 200..239 (bottom-up).
    const int sx = 96, sy = 200, ex = 131, ey = 239, H = 400;
    int n = SetDIBitsToDevice(hdc, sx, H - 1 - ey, ex - sx + 1, ey - sy + 1, sx, sy, 0, H, pic.bits.data(), pic.bmi(),
                              DIB_RGB_COLORS);
    EXPECT_EQ(n, H);
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 640; ++x) {
            bool inside = x >= sx && x <= ex && y >= H - 1 - ey && y <= H - 1 - sy;
            uint32_t want = inside ? pic.color(x, H - 1 - y) : kSentinel;
            ASSERT_EQ(at(x, y), want) << x << "," << y;
        }
    }
    ASSERT_EQ(backend.presented.size(), 1u);
    const RECT& r = backend.presented[0].rect;
    EXPECT_EQ(r.left, 96);
    EXPECT_EQ(r.top, 160);
    EXPECT_EQ(r.right, 132);
    EXPECT_EQ(r.bottom, 200);
    RECT last{};
    ASSERT_TRUE(layer::LastPresentedRect(hwnd, last));
    EXPECT_EQ(last.left, 96);
    EXPECT_EQ(last.top, 160);
    EXPECT_EQ(last.right, 132);
    EXPECT_EQ(last.bottom, 200);
}

TEST_F(BlitTest, OnlyTheGivenScanLinesAreDrawn) {
    Picture pic(640, 400, 8);
    // bits hold rows 100..149 only.
    const uint8_t* first = pic.bits.data() + static_cast<size_t>(100) * pic.stride;
    EXPECT_EQ(SetDIBitsToDevice(hdc, 0, 0, 640, 400, 0, 0, 100, 50, first, pic.bmi(), DIB_RGB_COLORS), 50);
    for (int y = 0; y < 400; ++y) {
        int r = 399 - y;
        uint32_t want = r >= 100 && r < 150 ? pic.color(5, r) : kSentinel;
        ASSERT_EQ(at(5, y), want) << y;
    }
}

struct StretchCase {
    int srcW, srcH, destW, destH;
};

TEST_F(BlitTest, StretchDIBitsKeepsThePixelsThePlatformKeeps) {
    Picture pic(640, 400, 4);
    SetStretchBltMode(hdc, COLORONCOLOR);
    // Size modes: a third of the lower-left 639 x 399, a fifth of all of it,
    // a free size, and double size.
    for (StretchCase c : {StretchCase{639, 399, 213, 133}, StretchCase{640, 400, 128, 80},
                          StretchCase{640, 400, 500, 300}, StretchCase{320, 200, 640, 400}}) {
        ASSERT_EQ(StretchDIBits(hdc, 0, 0, c.destW, c.destH, 0, 0, c.srcW, c.srcH, pic.bits.data(), pic.bmi(),
                                DIB_RGB_COLORS, SRCCOPY),
                  c.srcH);
        for (int i = 0; i < c.destH; ++i) {
            for (int j = 0; j < c.destW; ++j) {
                int sx, r;  // r: source row, bottom-up
                if (c.destW < c.srcW) {
                    // Shrinking: measured back from the last column and the
                    // last (top) row, rounded to the nearest, halves down.
                    sx = c.srcW - 1 - ((c.destW - 1 - j) * c.srcW + c.destW / 2) / c.destW;
                    r = c.srcH - 1 - (i * c.srcH + c.destH / 2) / c.destH;
                } else {
                    // Enlarging: the source pixel under the destination pixel's centre.
                    sx = static_cast<int>(std::floor((j + 0.5) * c.srcW / c.destW));
                    r = c.srcH - 1 - static_cast<int>(std::floor((i + 0.5) * c.srcH / c.destH));
                }
                ASSERT_EQ(at(j, i), pic.color(sx, r)) << c.destW << "x" << c.destH << " at " << j << "," << i;
            }
        }
    }
}

// Source columns and bottom-up rows that StretchDIBits was seen to keep
// under Wine in COLORONCOLOR mode, read back from coded pictures.
struct KeptCase {
    int srcW, srcH, destW, destH;
    std::vector<int> firstColumns;  // shown in destination columns 0, 1, ...
    std::vector<int> firstRows;  // shown in destination lines 0, 1, ... (top down)
};

TEST_F(BlitTest, StretchDIBitsMatchesWhatThePlatformWasSeenToKeep) {
    SetStretchBltMode(hdc, COLORONCOLOR);
    TestPicture byColumn(640, 400, 8, [](int x, int) { return x; });
    TestPicture byRow(640, 400, 8, [](int, int r) { return r; });
    const KeptCase cases[] = {
        {639, 399, 213, 133, {2, 5, 8, 11}, {398, 395, 392, 389}},
        {640, 400, 128, 80, {4, 9, 14, 19}, {399, 394, 389, 384}},
        {640, 400, 500, 300, {0, 2, 3, 4, 5, 7, 8, 9}, {399, 398, 396, 395, 394, 392, 391, 390}},
        {640, 400, 496, 296, {0, 2, 3, 4, 5, 7, 8, 9}, {399, 398, 396, 395, 394, 392, 391, 390}},
        {640, 400, 211, 131, {2, 5, 8, 11}, {399, 396, 393, 390}},
    };
    for (const KeptCase& c : cases) {
        StretchDIBits(hdc, 0, 0, c.destW, c.destH, 0, 0, c.srcW, c.srcH, byColumn.bits.data(), byColumn.bmi(),
                      DIB_RGB_COLORS, SRCCOPY);
        for (size_t j = 0; j < c.firstColumns.size(); ++j)
            EXPECT_EQ(at(int(j), 0), TestPicture::SurfaceColor(c.firstColumns[j] % 256)) << c.destW << " column " << j;
        EXPECT_EQ(at(c.destW - 1, 0), TestPicture::SurfaceColor((c.srcW - 1) % 256)) << c.destW;
        StretchDIBits(hdc, 0, 0, c.destW, c.destH, 0, 0, c.srcW, c.srcH, byRow.bits.data(), byRow.bmi(), DIB_RGB_COLORS,
                      SRCCOPY);
        for (size_t i = 0; i < c.firstRows.size(); ++i)
            EXPECT_EQ(at(0, int(i)), TestPicture::SurfaceColor(c.firstRows[i] % 256)) << c.destH << " line " << i;
    }
}

TEST_F(BlitTest, DrawingIsClippedAtTheSurfaceEdges) {
    Picture pic(64, 48, 4);
    EXPECT_EQ(SetDIBitsToDevice(hdc, 600, 380, 64, 48, 0, 0, 0, 48, pic.bits.data(), pic.bmi(), DIB_RGB_COLORS), 48);
    EXPECT_EQ(at(639, 399), pic.color(39, 48 - 1 - 19));
    EXPECT_EQ(SetDIBitsToDevice(hdc, -10, -20, 64, 48, 0, 0, 0, 48, pic.bits.data(), pic.bmi(), DIB_RGB_COLORS), 48);
    EXPECT_EQ(at(0, 0), pic.color(10, 47 - 20));
    EXPECT_EQ(
        StretchDIBits(hdc, -100, -100, 1000, 1000, 0, 0, 64, 48, pic.bits.data(), pic.bmi(), DIB_RGB_COLORS, SRCCOPY),
        48);
    ASSERT_FALSE(backend.presented.empty());
    const RECT& r = backend.presented.back().rect;
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 640);
    EXPECT_EQ(r.bottom, 400);
    // A source rectangle partly outside the picture draws only what exists.
    RECT all{0, 0, 640, 400};
    FillRect(hdc, &all, sentinel);
    SetDIBitsToDevice(hdc, 0, 0, 100, 100, 30, 0, 0, 48, pic.bits.data(), pic.bmi(), DIB_RGB_COLORS);
    EXPECT_EQ(at(33, 99), pic.color(63, 0));
    EXPECT_EQ(at(34, 99), kSentinel);
    EXPECT_EQ(at(0, 51), kSentinel);  // above the top of the picture
}

TEST_F(BlitTest, BadPicturesDrawNothing) {
    Picture pic(16, 16, 4);
    struct {
        const char* what;
        void (*spoil)(BITMAPINFOHEADER&);
    } cases[] = {
        {"compressed", [](BITMAPINFOHEADER& h) { h.biCompression = 2; }},
        {"no planes", [](BITMAPINFOHEADER& h) { h.biPlanes = 0; }},
        {"3 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 3; }},
        {"zero width", [](BITMAPINFOHEADER& h) { h.biWidth = 0; }},
        {"negative width", [](BITMAPINFOHEADER& h) { h.biWidth = -16; }},
        {"zero height", [](BITMAPINFOHEADER& h) { h.biHeight = 0; }},
        {"short header", [](BITMAPINFOHEADER& h) { h.biSize = 12; }},
    };
    for (auto& c : cases) {
        Picture bad = pic;
        c.spoil(bad.header());
        EXPECT_EQ(SetDIBitsToDevice(hdc, 0, 0, 16, 16, 0, 0, 0, 16, bad.bits.data(), bad.bmi(), DIB_RGB_COLORS), 0)
            << c.what;
        EXPECT_EQ(StretchDIBits(hdc, 0, 0, 32, 32, 0, 0, 16, 16, bad.bits.data(), bad.bmi(), DIB_RGB_COLORS, SRCCOPY),
                  0)
            << c.what;
    }
    EXPECT_EQ(SetDIBitsToDevice(hdc, 0, 0, 16, 16, 0, 0, 0, 16, nullptr, pic.bmi(), DIB_RGB_COLORS), 0);
    EXPECT_EQ(at(0, 0), kSentinel);
    EXPECT_TRUE(backend.presented.empty());
}

TEST_F(BlitTest, AStaleDeviceContextDrawsNothing) {
    Picture pic(16, 16, 4);
    HDC other = GetDC(hwnd);
    EXPECT_EQ(ReleaseDC(hwnd, other), 1);
    EXPECT_EQ(SetDIBitsToDevice(other, 0, 0, 16, 16, 0, 0, 0, 16, pic.bits.data(), pic.bmi(), DIB_RGB_COLORS), 0);
    EXPECT_EQ(ReleaseDC(hwnd, other), 0);
    EXPECT_EQ(at(0, 0), kSentinel);
}

TEST_F(BlitTest, PaintDeviceContextsAreClippedToTheInvalidRectangle) {
    layer::testing::DispatchPending();  // the first paint erases to the class brush
    RECT whole{0, 0, 640, 400};
    FillRect(hdc, &whole, sentinel);
    RECT part{100, 100, 110, 120};
    InvalidateRect(hwnd, &part, FALSE);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    EXPECT_EQ(ps.rcPaint.left, 100);
    EXPECT_EQ(ps.rcPaint.bottom, 120);
    RECT all{0, 0, 640, 400};
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    FillRect(dc, &all, black);
    EndPaint(hwnd, &ps);
    EXPECT_EQ(at(105, 110), 0u);
    EXPECT_EQ(at(99, 110), kSentinel);
    EXPECT_EQ(at(105, 120), kSentinel);
}

TEST_F(BlitTest, PalettesAreObjectsWithoutAPaletteDevice) {
    layer::testing::ScopedPaletteEmulation trueColour(false);
    EXPECT_EQ(GetDeviceCaps(hdc, RASTERCAPS) & RC_PALETTE, 0);
    std::vector<uint8_t> mem(sizeof(LOGPALETTE) + 2 * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(mem.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = 3;
    lp->palPalEntry[0] = {255, 102, 0, PC_RESERVED};
    lp->palPalEntry[1] = {1, 2, 3, PC_RESERVED};
    lp->palPalEntry[2] = {4, 5, 6, 0};
    HPALETTE pal = CreatePalette(lp);
    ASSERT_NE(pal, nullptr);
    HPALETTE old = SelectPalette(hdc, pal, FALSE);
    EXPECT_EQ(old, GetStockObject(DEFAULT_PALETTE));
    EXPECT_EQ(RealizePalette(hdc), 0u);
    EXPECT_EQ(SelectPalette(hdc, old, FALSE), pal);
    PALETTEENTRY next[3] = {{9, 9, 9, PC_RESERVED}, {8, 8, 8, PC_RESERVED}, {7, 7, 7, PC_RESERVED}};
    EXPECT_TRUE(AnimatePalette(pal, 1, 3, next));
    PALETTEENTRY got[3];
    EXPECT_EQ(GetPaletteEntries(pal, 0, 3, got), 3u);
    EXPECT_EQ(got[0].peRed, 255);  // before start
    EXPECT_EQ(got[1].peRed, 9);  // reserved: changed
    EXPECT_EQ(got[2].peRed, 4);  // not reserved: kept
    EXPECT_FALSE(AnimatePalette(pal, 3, 1, next));
    EXPECT_TRUE(DeleteObject(pal));
    EXPECT_FALSE(DeleteObject(pal));
    EXPECT_EQ(SelectPalette(hdc, pal, FALSE), nullptr);
}

// A stretch into a window whose last stretch had the same arguments redraws
// only what changed in the picture. Whatever it leaves alone must already be
// right: window a gets the blits one after the other, window b is wiped
// before each of its blits, so that it is stretched whole; both must show
// the same after random picture edits, colour changes, other drawing and,
// through a realised palette, animated entries (which recolour the pixels
// tagged with them). Every pixel the blit changed in window a must lie in
// what it presented: the box, and one of its parts when it named parts.
// Reserved entries of four of the picture's colours, realised in every given
// context: their pixels are tagged and follow the entries.
HPALETTE RealizeReservedPalette(std::initializer_list<HDC> dcs) {
    std::vector<uint8_t> mem(sizeof(LOGPALETTE) + 4 * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(mem.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = 4;
    for (int k = 0; k < 4; ++k) {
        COLORREF t = TestPicture::TableColor(1 + k);
        lp->palPalEntry[k] = {GetRValue(t), GetGValue(t), GetBValue(t), PC_RESERVED};
    }
    HPALETTE pal = CreatePalette(lp);
    if (!pal) return nullptr;
    for (HDC dc : dcs) {
        SelectPalette(dc, pal, FALSE);
        RealizePalette(dc);
    }
    return pal;
}

struct RepeatCase {
    int bpp, picW, picH;
    bool topDown;
    int xSrc, ySrc, srcW, srcH, destW, destH, steps;
    bool palette;  // through a realised palette whose reserved entries are animated now and then
};

TEST_F(BlitTest, RepeatedStretchesShowWhatAFullStretchShows) {
    const RepeatCase cases[] = {
        {4, 640, 400, false, 0, 0, 639, 399, 213, 133, 150, false},  // a third
        {4, 640, 400, false, 0, 0, 640, 400, 128, 80, 150, false},  // a fifth
        {4, 640, 400, false, 0, 0, 640, 400, 997, 611, 40, false},  // enlarged
        {4, 640, 400, false, 0, 0, 640, 400, 640, 400, 60, false},  // one to one
        {8, 101, 61, false, 3, 5, 90, 50, 333, 71, 150, false},  // odd sizes, a source block
        {4, 77, 45, true, 1, 2, 70, 40, 150, 97, 150, false},  // top-down, odd columns
        {4, 640, 400, false, 0, 0, 639, 399, 213, 133, 150, true},  // a third, palette
        {8, 101, 61, false, 3, 5, 90, 50, 333, 71, 150, true},  // odd sizes, palette
        {4, 160, 100, false, 0, 0, 160, 100, 403, 251, 60, true},  // enlarged, palette
        {4, 61, 37, false, 1, 0, 59, 37, 236, 150, 60, true},  // columns repeated up to four times
        {4, 45, 30, true, 0, 1, 44, 28, 181, 141, 60, false},  // more than four times, top-down
    };
    layer::testing::ScopedPaletteEmulation emulation{true};
    int partsSeen = 0;  // blits that named parts of their box
    std::mt19937 rng(20261218);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (const RepeatCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpp << " bpp " << c.picW << "x" << c.picH << " -> " << c.destW << "x"
                                        << c.destH);
        Picture pic(c.picW, c.picH, c.bpp);
        if (c.topDown) pic.header().biHeight = -c.picH;
        const int colors = 1 << c.bpp;
        HWND a = WindowWithClient(c.destW, c.destH), b = WindowWithClient(c.destW, c.destH);
        int aw = 0, ah = 0, bw = 0, bh = 0;
        ASSERT_NE(layer::SurfacePixels(a, &aw, &ah), nullptr);
        ASSERT_NE(layer::SurfacePixels(b, &bw, &bh), nullptr);
        ASSERT_EQ(aw, c.destW);
        ASSERT_EQ(ah, c.destH);
        HDC da = GetDC(a), db = GetDC(b);
        HBRUSH wipe = CreateSolidBrush(RGB(250, 1, 250));  // in no colour table
        RECT all{0, 0, c.destW, c.destH};
        HPALETTE pal = nullptr;
        if (c.palette) {
            pal = RealizeReservedPalette({da, db});
            ASSERT_NE(pal, nullptr);
        }
        auto stretch = [&](HDC dc) {
            return StretchDIBits(dc, 0, 0, c.destW, c.destH, c.xSrc, c.ySrc, c.srcW, c.srcH, pic.bits.data(), pic.bmi(),
                                 DIB_RGB_COLORS, SRCCOPY);
        };
        for (int step = 0; step < c.steps; ++step) {
            SCOPED_TRACE(step);
            switch (pick(10)) {
                case 0:  // one pixel
                    pic.set(pick(c.picW), pick(c.picH), pick(colors));
                    break;
                case 1: {  // a colour of the table
                    RGBQUAD q{BYTE(pick(256)), BYTE(pick(256)), BYTE(pick(256)), 0};
                    std::memcpy(pic.info.data() + sizeof(BITMAPINFOHEADER) + 4 * pick(colors), &q, 4);
                    break;
                }
                case 2: {  // other drawing into both windows
                    RECT r{pick(c.destW), pick(c.destH), 0, 0};
                    r.right = r.left + 1 + pick(40);
                    r.bottom = r.top + 1 + pick(40);
                    HBRUSH br = CreateSolidBrush(RGB(pick(256), pick(256), pick(256)));
                    FillRect(da, &r, br);
                    FillRect(db, &r, br);
                    DeleteObject(br);
                    break;
                }
                case 3:  // nothing, or an animated entry
                    if (pal) {
                        PALETTEENTRY e{BYTE(pick(256)), BYTE(pick(256)), BYTE(pick(256)), PC_RESERVED};
                        AnimatePalette(pal, static_cast<UINT>(pick(4)), 1, &e);
                    }
                    break;
                default: {  // boxes, as switching elements does: lit or unlit
                    const int boxes = 1 + pick(3);
                    for (int k = 0; k < boxes; ++k) {
                        const int x0 = pick(c.picW), y0 = pick(c.picH);
                        const int x1 = std::min(c.picW, x0 + 1 + pick(48)), y1 = std::min(c.picH, y0 + 1 + pick(48));
                        const int flip = colors == 16 ? 8 : 1 + pick(colors - 1);
                        for (int y = y0; y < y1; ++y)
                            for (int x = x0; x < x1; ++x) pic.set(x, y, pic.index(x, y) ^ flip);
                    }
                    break;
                }
            }
            // What the last blits left, the same in both windows, changed
            // by the same means (an animated entry repaints the pixels
            // tagged with it).
            const uint32_t* pa = layer::SurfacePixels(a, &aw, &ah);
            const uint32_t* pb = layer::SurfacePixels(b, &bw, &bh);
            for (int i = 0; i < aw * ah; ++i) ASSERT_EQ(pa[i], pb[i]) << "before, pixel " << i % aw << "," << i / aw;
            const std::vector<uint32_t> old(pa, pa + aw * ah);
            backend.presented.clear();
            ASSERT_EQ(stretch(da), c.srcH);
            const auto shown = backend.presented;
            FillRect(db, &all, wipe);
            ASSERT_EQ(stretch(db), c.srcH);
            pa = layer::SurfacePixels(a, &aw, &ah);
            pb = layer::SurfacePixels(b, &bw, &bh);
            for (int i = 0; i < aw * ah; ++i) ASSERT_EQ(pa[i], pb[i]) << "pixel " << i % aw << "," << i / aw;
            // Every pixel that changed went to the screen: inside the box
            // presented and, when only parts of it were named, inside one.
            ASSERT_LE(shown.size(), 1u);
            for (const auto& p : shown) {
                ASSERT_EQ(p.hwnd, a);
                for (const RECT& part : p.parts) {
                    EXPECT_TRUE(part.left >= p.rect.left && part.top >= p.rect.top && part.right <= p.rect.right &&
                                part.bottom <= p.rect.bottom && part.left < part.right && part.top < part.bottom);
                }
                partsSeen += !p.parts.empty();
            }
            for (int i = 0; i < aw * ah; ++i) {
                if (pa[i] == old[i]) continue;
                const LONG x = i % aw, y = i / aw;
                auto inside = [x, y](const RECT& r) {
                    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                };
                ASSERT_EQ(shown.size(), 1u) << "changed pixel " << x << "," << y << " not presented";
                ASSERT_TRUE(inside(shown[0].rect)) << "pixel " << x << "," << y << " outside the presented box";
                if (!shown[0].parts.empty()) {
                    ASSERT_TRUE(std::any_of(shown[0].parts.begin(), shown[0].parts.end(), inside))
                        << "pixel " << x << "," << y << " in no presented part";
                }
            }
            if (pal && step % 5 == 4) {
                // Every tag at once: all reserved entries change, and the
                // pixels of each must follow the same in both windows; then
                // back, so that the picture's colours are the entries' again.
                PALETTEENTRY saved[4], e[4];
                ASSERT_EQ(GetPaletteEntries(pal, 0, 4, saved), 4u);
                for (PALETTEENTRY& k : e) k = {BYTE(pick(256)), BYTE(pick(256)), BYTE(pick(256)), PC_RESERVED};
                for (const PALETTEENTRY* entries : {&e[0], &saved[0]}) {
                    AnimatePalette(pal, 0, 4, entries);
                    pa = layer::SurfacePixels(a, &aw, &ah);
                    pb = layer::SurfacePixels(b, &bw, &bh);
                    for (int i = 0; i < aw * ah; ++i)
                        ASSERT_EQ(pa[i], pb[i]) << "animated, pixel " << i % aw << "," << i / aw;
                }
            }
        }
        DeleteObject(wipe);
        ReleaseDC(a, da);
        ReleaseDC(b, db);
        DestroyWindow(a);
        DestroyWindow(b);
        if (pal) DeleteObject(pal);
    }
    EXPECT_GT(partsSeen, 0) << "no blit presented parts of its box: the test no longer checks them";
}

// A stretch clipped by its DC (IntersectClipRect) draws what the whole
// stretch would draw there and leaves everything else as it was, also
// when it follows and precedes stretches clipped elsewhere or not at all;
// as the panel draws a tick, mostly a box around what changed, now and
// then through the pixels that changed (they must not be lost) or
// outside them. Window a is compared with a copy kept by hand: inside each
// clip, window b wiped and stretched whole; outside, what a showed before.
TEST_F(BlitTest, ClippedStretchesShowWhatAWholeStretchShowsInsideTheClip) {
    const RepeatCase cases[] = {
        {4, 640, 400, false, 0, 0, 639, 399, 213, 133, 150, false},  // a third
        {4, 640, 400, false, 0, 0, 640, 400, 128, 80, 150, false},  // a fifth
        {4, 640, 400, false, 0, 0, 640, 400, 997, 611, 60, false},  // enlarged
        {4, 160, 100, false, 0, 0, 160, 100, 403, 251, 150, true},  // enlarged, palette
        {8, 101, 61, false, 3, 5, 90, 50, 333, 71, 150, true},  // odd sizes, a source block, palette
        {4, 45, 30, true, 0, 1, 44, 28, 181, 141, 150, false},  // more than four times, top-down
    };
    layer::testing::ScopedPaletteEmulation emulation{true};
    std::mt19937 rng(20270103);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (const RepeatCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpp << " bpp " << c.picW << "x" << c.picH << " -> " << c.destW << "x"
                                        << c.destH);
        Picture pic(c.picW, c.picH, c.bpp);
        if (c.topDown) pic.header().biHeight = -c.picH;
        const int colors = 1 << c.bpp;
        HWND a = WindowWithClient(c.destW, c.destH), b = WindowWithClient(c.destW, c.destH);
        int w = 0, h = 0;
        ASSERT_NE(layer::SurfacePixels(a, &w, &h), nullptr);
        ASSERT_EQ(w, c.destW);
        HDC db = GetDC(b);
        HPALETTE pal = nullptr;
        if (c.palette) {
            HDC da = GetDC(a);
            pal = RealizeReservedPalette({da, db});
            ReleaseDC(a, da);
            ASSERT_NE(pal, nullptr);
        }
        HBRUSH wipe = CreateSolidBrush(RGB(250, 1, 250));
        RECT all{0, 0, c.destW, c.destH};
        // A fresh DC for each blit, as the panel takes one for each.
        auto stretch = [&](const RECT* clip) {
            HDC dc = GetDC(a);
            if (pal) SelectPalette(dc, pal, FALSE);
            SetStretchBltMode(dc, COLORONCOLOR);
            if (clip) IntersectClipRect(dc, clip->left, clip->top, clip->right, clip->bottom);
            const int n = StretchDIBits(dc, 0, 0, c.destW, c.destH, c.xSrc, c.ySrc, c.srcW, c.srcH, pic.bits.data(),
                                        pic.bmi(), DIB_RGB_COLORS, SRCCOPY);
            ReleaseDC(a, dc);
            return n;
        };
        SetStretchBltMode(db, COLORONCOLOR);
        ASSERT_EQ(stretch(nullptr), c.srcH);
        const uint32_t* pa = layer::SurfacePixels(a, &w, &h);
        std::vector<uint32_t> want(pa, pa + w * h);
        int partial = 0;  // clips that cut through a change
        for (int step = 0; step < c.steps; ++step) {
            SCOPED_TRACE(step);
            // What changes, in source pixels: a box of pixels switched, or
            // nothing; and where that lands in the window, roughly.
            const int x0 = pick(c.picW), y0 = pick(c.picH);
            const int x1 = std::min(c.picW, x0 + 1 + pick(24)), y1 = std::min(c.picH, y0 + 1 + pick(24));
            const bool change = pick(6) != 0;
            if (change) {
                const int flip = colors == 16 ? 8 : 1 + pick(colors - 1);
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x) pic.set(x, y, pic.index(x, y) ^ flip);
            }
            auto destX = [&](int x) { return (x - c.xSrc) * c.destW / c.srcW; };
            auto destY = [&](int y) {  // y: a row as stored
                const int fromTop = c.topDown ? y - c.ySrc : c.ySrc + c.srcH - 1 - y;
                return fromTop * c.destH / c.srcH;
            };
            RECT box{destX(x0), std::min(destY(y0), destY(y1 - 1)), destX(x1), std::max(destY(y0), destY(y1 - 1))};
            RECT clip;
            bool whole = false;
            switch (pick(8)) {
                case 0:  // no clip
                    whole = true;
                    clip = all;
                    break;
                case 1:  // anywhere, maybe through the change
                    clip.left = pick(c.destW);
                    clip.top = pick(c.destH);
                    clip.right = clip.left + 1 + pick(c.destW / 2);
                    clip.bottom = clip.top + 1 + pick(c.destH / 2);
                    break;
                case 2:  // the box itself, cut short by a pixel or two at one side
                    clip = {box.left - 3, box.top - 3, box.right + 4, box.bottom + 4};
                    (pick(2) ? clip.left : clip.top) += 3 + pick(3);
                    break;
                default:  // a box around the change, as the panel asks
                    clip = {box.left - 3, box.top - 3, box.right + 4, box.bottom + 4};
                    break;
            }
            partial += !whole && change && (clip.left > box.left || clip.top > box.top);
            ASSERT_EQ(stretch(whole ? nullptr : &clip), c.srcH);
            FillRect(db, &all, wipe);
            ASSERT_EQ(StretchDIBits(db, 0, 0, c.destW, c.destH, c.xSrc, c.ySrc, c.srcW, c.srcH, pic.bits.data(),
                                    pic.bmi(), DIB_RGB_COLORS, SRCCOPY),
                      c.srcH);
            pa = layer::SurfacePixels(a, &w, &h);
            int bw, bh;
            const uint32_t* pb = layer::SurfacePixels(b, &bw, &bh);
            for (int y = std::max<LONG>(0, clip.top); y < std::min<LONG>(h, clip.bottom); ++y)
                for (int x = std::max<LONG>(0, clip.left); x < std::min<LONG>(w, clip.right); ++x)
                    want[size_t(y * w + x)] = pb[y * w + x];
            for (int i = 0; i < w * h; ++i)
                ASSERT_EQ(pa[i], want[size_t(i)]) << "pixel " << i % w << "," << i / w << " clip " << clip.left << ","
                                                  << clip.top << "-" << clip.right << "," << clip.bottom;
        }
        EXPECT_GT(partial, 0) << "no clip cut through a change: the test no longer checks it";
        DeleteObject(wipe);
        ReleaseDC(b, db);
        DestroyWindow(a);
        DestroyWindow(b);
        if (pal) DeleteObject(pal);
    }
}

TEST_F(BlitTest, IntersectClipRectNarrowsWhatADeviceContextDraws) {
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT all{0, 0, 640, 400};
    EXPECT_EQ(IntersectClipRect(hdc, 10, 20, 110, 220), SIMPLEREGION);
    EXPECT_EQ(IntersectClipRect(hdc, 60, 0, 640, 400), SIMPLEREGION);  // narrows further: 60..110
    FillRect(hdc, &all, red);
    EXPECT_EQ(at(59, 100), kSentinel);
    EXPECT_EQ(at(60, 20), 0xFF0000u);
    EXPECT_EQ(at(109, 219), 0xFF0000u);
    EXPECT_EQ(at(110, 100), kSentinel);
    EXPECT_EQ(at(80, 220), kSentinel);
    EXPECT_EQ(IntersectClipRect(hdc, 200, 0, 300, 10), NULLREGION);
    // Another DC of the window is not clipped.
    HDC other = GetDC(hwnd);
    FillRect(other, &all, red);
    EXPECT_EQ(at(0, 0), 0xFF0000u);
    ReleaseDC(hwnd, other);
    EXPECT_EQ(IntersectClipRect(reinterpret_cast<HDC>(uintptr_t{0xdead}), 0, 0, 1, 1), ERROR);
    DeleteObject(red);
}

// Unscaled blits of the box that changed, as the panel draws at full size,
// skip what has not changed since earlier blits of the same picture. After
// random edits, each followed by a blit of a box around it (from any
// column), window a must show what window b shows, wiped and drawn whole
// each time; through a realised palette too, with animated entries; and
// every pixel a blit changes in a must go to the screen. In a table whose
// entries i and i + 8 share colours, switching an element trades indices
// that look the same, which the blits may skip but must not lose.
TEST_F(BlitTest, BoxesOfAChangingPictureShowWhatAWholeBlitShows) {
    layer::testing::ScopedPaletteEmulation emulation{true};
    std::mt19937 rng(1218);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    struct Case {
        int bpp, w, h;
        bool topDown, palette, twins;
    };
    for (const Case& c : {Case{4, 640, 400, false, false, false}, Case{8, 101, 61, true, false, false},
                          Case{4, 640, 400, false, true, false}, Case{4, 77, 45, false, true, false},
                          Case{4, 640, 400, false, false, true}, Case{4, 77, 45, false, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.bpp << " bpp " << c.w << "x" << c.h << (c.palette ? " palette" : "")
                                        << (c.twins ? " twins" : ""));
        Picture pic(c.w, c.h, c.bpp);
        if (c.topDown) pic.header().biHeight = -c.h;
        const int colors = 1 << c.bpp;
        auto twin = [&pic, &c, colors] {
            if (!c.twins) return;
            for (int i = 0; i < colors / 2; i += 2)  // every other pair: some switches still change colour
                std::memcpy(pic.info.data() + sizeof(BITMAPINFOHEADER) + 4 * (i + colors / 2),
                            pic.info.data() + sizeof(BITMAPINFOHEADER) + 4 * i, 4);
        };
        twin();
        HWND a = MakeWindow(648, 427), b = MakeWindow(648, 427);
        HDC da = GetDC(a), db = GetDC(b);
        HPALETTE pal = nullptr;
        if (c.palette) {
            pal = RealizeReservedPalette({da, db});
            ASSERT_NE(pal, nullptr);
        }
        HBRUSH wipe = CreateSolidBrush(RGB(250, 1, 250));
        RECT all{0, 0, 640, 400};
        // The picture at (3, 2) of the window; rows of the box [x0, x1) x [r0, r1) counted as stored.
        auto blit = [&](HDC dc, int x0, int x1, int r0, int r1) {
            const int top = c.topDown ? r0 : c.h - r1;  // window line of the box's first row
            return SetDIBitsToDevice(dc, 3 + x0, 2 + top, x1 - x0, r1 - r0, x0, c.topDown ? top : r0, 0, c.h,
                                     pic.bits.data(), pic.bmi(), DIB_RGB_COLORS);
        };
        auto same = [&](const char* when) {
            int aw, ah, bw, bh;
            const uint32_t* pa = layer::SurfacePixels(a, &aw, &ah);
            const uint32_t* pb = layer::SurfacePixels(b, &bw, &bh);
            for (int i = 0; i < aw * ah; ++i)
                if (pa[i] != pb[i])
                    return ::testing::AssertionFailure() << when << ", pixel " << i % aw << "," << i / aw;
            return ::testing::AssertionSuccess();
        };
        FillRect(da, &all, wipe);  // around the picture as in b
        blit(da, 0, c.w, 0, c.h);
        for (int step = 0; step < 200; ++step) {
            SCOPED_TRACE(step);
            FillRect(db, &all, wipe);
            int x0 = pick(c.w), r0 = pick(c.h);
            int x1 = std::min(c.w, x0 + 1 + pick(60)), r1 = std::min(c.h, r0 + 1 + pick(60));
            const int kind = pick(10);
            if (kind == 0) {  // a colour of the table: everything is drawn again
                RGBQUAD q{BYTE(pick(256)), BYTE(pick(256)), BYTE(pick(256)), 0};
                std::memcpy(pic.info.data() + sizeof(BITMAPINFOHEADER) + 4 * pick(colors), &q, 4);
                twin();
                x0 = r0 = 0;
                x1 = c.w;
                r1 = c.h;
            } else if (kind == 1 && pal) {  // an animated entry recolours both windows
                ASSERT_EQ(blit(db, 0, c.w, 0, c.h), c.h);
                PALETTEENTRY e{BYTE(pick(256)), BYTE(pick(256)), BYTE(pick(256)), PC_RESERVED};
                AnimatePalette(pal, static_cast<UINT>(pick(4)), 1, &e);
                ASSERT_TRUE(same("after animating"));
                FillRect(db, &all, wipe);
                x0 = r0 = 0;
                x1 = c.w;
                r1 = c.h;
            } else {  // pixels inside the box, switched as an element is
                const int flip = colors == 16 ? 8 : 1 + pick(colors - 1);
                for (int r = r0; r < r1; ++r)
                    for (int x = x0; x < x1; ++x)
                        if (pick(3)) pic.set(x, r, pic.index(x, r) ^ flip);
                if (kind < 5) {
                    // Another change just left of the box, drawn after it:
                    // the first blit must not take it for drawn.
                    const int ex = std::max(0, x0 - 1 - pick(3));
                    for (int r = r0; r < r1; ++r) pic.set(ex, r, pic.index(ex, r) ^ flip);
                    ASSERT_EQ(blit(da, x0, x1, r0, r1), c.h);
                    x0 = ex;
                }
                x0 = std::max(0, x0 - pick(9));  // a box a little larger, from any column
                x1 = std::min(c.w, x1 + pick(3));
            }
            int aw, ah;
            const uint32_t* pa = layer::SurfacePixels(a, &aw, &ah);
            const std::vector<uint32_t> before(pa, pa + aw * ah);
            backend.presented.clear();
            ASSERT_EQ(blit(da, x0, x1, r0, r1), c.h);
            const auto shown = backend.presented;
            ASSERT_EQ(blit(db, 0, c.w, 0, c.h), c.h);
            ASSERT_TRUE(same("after the blits"));
            pa = layer::SurfacePixels(a, &aw, &ah);
            for (int i = 0; i < aw * ah; ++i) {
                if (pa[i] == before[i]) continue;
                const LONG x = i % aw, y = i / aw;
                auto inside = [x, y](const RECT& r) {
                    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                };
                ASSERT_TRUE(std::any_of(shown.begin(), shown.end(),
                                        [&](const auto& p) {
                                            return p.hwnd == a && inside(p.rect) &&
                                                   (p.parts.empty() ||
                                                    std::any_of(p.parts.begin(), p.parts.end(), inside));
                                        }))
                    << "changed pixel " << x << "," << y << " not presented";
            }
        }
        DeleteObject(wipe);
        ReleaseDC(a, da);
        ReleaseDC(b, db);
        DestroyWindow(a);
        DestroyWindow(b);
        if (pal) DeleteObject(pal);
    }
}

}  // namespace
