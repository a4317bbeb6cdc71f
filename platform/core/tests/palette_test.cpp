// SPDX-License-Identifier: MIT
// The emulated palette display: device caps, realisation and its messages,
// pixels that follow the reserved entries they were drawn from, and the
// plain true-colour display when the emulation is off.
#include <vector>

#include "layer_fixture.h"
#include "platform/core/backend.h"
#include "test_picture.h"

using namespace fixture;

namespace {

// A logical palette; flags per entry.
HPALETTE MakePalette(const std::vector<PALETTEENTRY>& entries) {
    std::vector<uint8_t> mem(sizeof(LOGPALETTE) + entries.size() * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(mem.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = static_cast<WORD>(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) lp->palPalEntry[i] = entries[i];
    return CreatePalette(lp);
}

PALETTEENTRY Entry(COLORREF c, BYTE flags = PC_RESERVED) { return {GetRValue(c), GetGValue(c), GetBValue(c), flags}; }

// Picture columns: x / 10 is the colour index (4 bits, 16 columns of 10).
struct Stripes : TestPicture {
    Stripes() : TestPicture(160, 20, 4, [](int x, int) { return x / 10; }) {}
};

class PaletteTest : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        // Entries 0 and 1: picture colours 3 and 5, reserved; entry 2:
        // picture colour 7, not reserved.
        pal = MakePalette({Entry(TestPicture::TableColor(3)), Entry(TestPicture::TableColor(5)),
                           Entry(TestPicture::TableColor(7), 0)});
        ASSERT_NE(pal, nullptr);
    }
    void TearDown() override {
        if (pal) DeleteObject(pal);
        SurfaceTest::TearDown();
    }
    void Draw(HDC dc) {
        SetDIBitsToDevice(dc, 0, 0, pic.width, pic.height, 0, 0, 0, pic.height, pic.bits.data(), pic.bmi(),
                          DIB_RGB_COLORS);
    }
    // Realises pal in dc and draws the stripes through it.
    void RealizeAndDraw(HDC dc) {
        SelectPalette(dc, pal, FALSE);
        RealizePalette(dc);
        Draw(dc);
    }
    BOOL Animate(UINT index, COLORREF c) {
        PALETTEENTRY e = Entry(c);
        return AnimatePalette(pal, index, 1, &e);
    }

    layer::testing::ScopedPaletteEmulation emulation{true};
    Stripes pic;
    HPALETTE pal{};
};

TEST_F(PaletteTest, DeviceCapsFollowTheEmulation) {
    struct Case {
        bool on;
        int rasterPalette, size, reserved;
    };
    for (const Case c : {Case{true, RC_PALETTE, 256, 20}, Case{false, 0, 0, 0}}) {
        layer::SetPaletteEmulation(c.on);
        EXPECT_EQ(GetDeviceCaps(hdc, RASTERCAPS) & RC_PALETTE, c.rasterPalette) << c.on;
        EXPECT_EQ(GetDeviceCaps(hdc, RASTERCAPS) & RC_DIBTODEV, RC_DIBTODEV) << c.on;
        EXPECT_EQ(GetDeviceCaps(hdc, SIZEPALETTE), c.size) << c.on;
        EXPECT_EQ(GetDeviceCaps(hdc, NUMRESERVED), c.reserved) << c.on;
    }
}

TEST_F(PaletteTest, FirstRealisationMapsEveryEntryAndTellsEveryTopLevelWindow) {
    HWND other = MakeWindow(200, 100);
    HWND child =
        CreateWindowExA(0, "TestWindow", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, hwnd, nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    Log().clear();
    HDC childDc = GetDC(child);
    SelectPalette(childDc, pal, FALSE);
    EXPECT_EQ(RealizePalette(childDc), 3u);
    // Every top-level window, the realising one included, with the window
    // whose realisation changed the system palette.
    std::vector<HWND> told;
    for (const Logged& l : Log()) {
        if (l.msg != WM_PALETTECHANGED) continue;
        told.push_back(l.hwnd);
        EXPECT_EQ(reinterpret_cast<HWND>(l.wParam), hwnd);
    }
    EXPECT_EQ(told, (std::vector<HWND>{hwnd, other}));
    Log().clear();
    EXPECT_EQ(RealizePalette(childDc), 0u) << "already mapped";
    SelectPalette(hdc, pal, FALSE);
    EXPECT_EQ(RealizePalette(hdc), 0u);
    EXPECT_EQ(Count(WM_PALETTECHANGED), 0);
    // The default palette is the static colours, always there.
    SelectPalette(hdc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    EXPECT_EQ(RealizePalette(hdc), 0u);
    ReleaseDC(child, childDc);
}

TEST_F(PaletteTest, AWindowThatBecomesActiveIsAskedToRealiseFirst) {
    HWND other = MakeWindow(200, 100);
    ShowWindow(other, SW_SHOWNORMAL);
    Log().clear();
    SetActiveWindow(hwnd);
    std::vector<UINT> seen;
    for (UINT m : Messages(hwnd))
        if (m == WM_QUERYNEWPALETTE || m == WM_ACTIVATE) seen.push_back(m);
    EXPECT_EQ(seen, (std::vector<UINT>{WM_QUERYNEWPALETTE, WM_ACTIVATE}));
    EXPECT_EQ(Count(WM_QUERYNEWPALETTE, other), 0) << "the window that lost activation";
}

TEST_F(PaletteTest, AnimatingAReservedEntryRecoloursItsPixelsAtOnce) {
    RealizeAndDraw(hdc);
    backend.presented.clear();
    ASSERT_TRUE(Animate(1, RGB(200, 10, 20)));
    for (int x = 0; x < pic.width; ++x) {
        // Column band 5 was drawn from entry 1; every other band keeps its colour.
        const uint32_t want = x / 10 == 5 ? 0xC80A14u : pic.color(x, 0);
        ASSERT_EQ(at(x, 0), want) << x;
        ASSERT_EQ(at(x, 19), want) << x;
    }
    EXPECT_EQ(at(50, 20), 0xFFFFFFu) << "below the picture";
    // Presented at once, without a message loop: the band's box.
    ASSERT_EQ(backend.presented.size(), 1u);
    const RECT r = backend.presented[0].rect;
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.right, 60);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.bottom, 20);
    PALETTEENTRY got[3];
    ASSERT_EQ(GetPaletteEntries(pal, 0, 3, got), 3u);
    EXPECT_EQ(got[1].peRed, 200);
    EXPECT_EQ(got[1].peFlags, PC_RESERVED);
}

TEST_F(PaletteTest, OneCallMayAnimateManyEntries) {
    // Entries 0 to 7 are picture colours 0 to 7: bands 0 to 7 of 10 columns,
    // which start and end inside words of eight tags.
    DeleteObject(pal);
    std::vector<PALETTEENTRY> entries;
    for (int i = 0; i < 8; ++i) entries.push_back(Entry(TestPicture::TableColor(i)));
    pal = MakePalette(entries);
    RealizeAndDraw(hdc);
    for (UINT count : {2u, 5u, 8u}) {
        SCOPED_TRACE(count);
        std::vector<PALETTEENTRY> next;
        for (UINT i = 0; i < count; ++i) next.push_back(Entry(RGB(count, i, 200)));
        ASSERT_TRUE(AnimatePalette(pal, 1, count, next.data()));
        for (int x = 0; x < pic.width; ++x) {
            const int band = x / 10;
            const bool moved = band >= 1 && band < 1 + static_cast<int>(count) && band < 8;
            const uint32_t want = moved                   ? (count << 16) | (uint32_t(band - 1) << 8) | 200u
                                  : band >= 1 && band < 8 ? at(x, 0)
                                                          : pic.color(x, 0);
            ASSERT_EQ(at(x, 7), want) << x;
        }
    }
}

TEST_F(PaletteTest, OnlyReservedEntriesOfARealisedPaletteChangeTheScreen) {
    struct Case {
        const char* name;
        bool realize, select;
        UINT entry;  // entry animated
        int band;  // picture colour drawn from it
        bool entryChanges, pixelsChange;
    };
    for (const Case c :
         {Case{"reserved, realised", true, true, 0, 3, true, true},
          Case{"not reserved", true, true, 2, 7, false, false}, Case{"not realised", false, true, 0, 3, true, false},
          Case{"drawn without the palette", true, false, 0, 3, true, false}}) {
        SCOPED_TRACE(c.name);
        // A fresh palette each time: the first realisation is what counts.
        DeleteObject(pal);
        pal = MakePalette({Entry(TestPicture::TableColor(3)), Entry(TestPicture::TableColor(5)),
                           Entry(TestPicture::TableColor(7), 0)});
        HDC dc = GetDC(hwnd);
        if (c.realize) {
            HDC other = GetDC(hwnd);
            SelectPalette(other, pal, FALSE);
            RealizePalette(other);
            ReleaseDC(hwnd, other);
        }
        if (c.select) SelectPalette(dc, pal, FALSE);
        Draw(dc);
        ReleaseDC(hwnd, dc);
        ASSERT_TRUE(Animate(c.entry, RGB(9, 8, 7)));
        PALETTEENTRY got;
        GetPaletteEntries(pal, c.entry, 1, &got);
        EXPECT_EQ(got.peRed == 9, c.entryChanges);
        EXPECT_EQ(at(c.band * 10 + 4, 5) == 0x090807u, c.pixelsChange);
    }
}

TEST_F(PaletteTest, TheFirstEntryOfAColourTakesItsPixels) {
    // Entries 0 and 1 share a colour: picture colour 3 follows entry 0 only.
    DeleteObject(pal);
    pal = MakePalette({Entry(TestPicture::TableColor(3)), Entry(TestPicture::TableColor(3))});
    RealizeAndDraw(hdc);
    Animate(1, RGB(1, 1, 1));
    EXPECT_EQ(at(35, 3), pic.color(35, 0));
    Animate(0, RGB(2, 2, 2));
    EXPECT_EQ(at(35, 3), 0x020202u);
    EXPECT_EQ(GetNearestPaletteIndex(pal, TestPicture::TableColor(3)), 0u);
}

TEST_F(PaletteTest, RedrawingWithoutThePaletteLetsPixelsGo) {
    RealizeAndDraw(hdc);
    // The left half again through a DC with the default palette.
    HDC plain = GetDC(hwnd);
    SetDIBitsToDevice(plain, 0, 0, 40, pic.height, 0, 0, 0, pic.height, pic.bits.data(), pic.bmi(), DIB_RGB_COLORS);
    ReleaseDC(hwnd, plain);
    Animate(0, RGB(50, 60, 70));
    EXPECT_EQ(at(35, 10), pic.color(35, 0)) << "redrawn plainly";
    // A later drawing of the other colours, where the picture no longer
    // matches the entry, draws them as they are.
    Animate(1, RGB(80, 90, 100));
    EXPECT_EQ(at(55, 10), 0x505A64u);
    Draw(hdc);
    EXPECT_EQ(at(55, 10), pic.color(55, 0));
    Animate(1, RGB(81, 90, 100));
    EXPECT_EQ(at(55, 10), pic.color(55, 0));
}

TEST_F(PaletteTest, StretchedPicturesAndPaletteBrushesFollowTheirEntries) {
    SelectPalette(hdc, pal, FALSE);
    RealizePalette(hdc);
    // The stripes at half size at the top; below, three fills.
    SetStretchBltMode(hdc, COLORONCOLOR);
    StretchDIBits(hdc, 0, 0, 80, 10, 0, 0, pic.width, pic.height, pic.bits.data(), pic.bmi(), DIB_RGB_COLORS, SRCCOPY);
    const COLORREF c5 = TestPicture::TableColor(5);
    struct Fill {
        COLORREF color;
        int y;
        bool follows;
    } fills[] = {{PALETTERGB(GetRValue(c5), GetGValue(c5), GetBValue(c5)), 100, true},
                 {PALETTEINDEX(1), 120, true},
                 {c5, 140, false}};  // a plain RGB colour is drawn as it is
    for (const Fill& f : fills) {
        HBRUSH b = CreateSolidBrush(f.color);
        RECT r{0, f.y, 30, f.y + 10};
        FillRect(hdc, &r, b);
        DeleteObject(b);
    }
    Animate(1, RGB(3, 2, 1));
    EXPECT_EQ(at(27, 5), 0x030201u) << "stretched band 5";
    EXPECT_EQ(at(22, 5), pic.color(45, 0));
    for (const Fill& f : fills) EXPECT_EQ(at(10, f.y + 5) == 0x030201u, f.follows) << f.y;
    EXPECT_EQ(at(40, 105), 0xFFFFFFu);
}

TEST_F(PaletteTest, EveryWindowDrawnFromTheEntryFollowsIt) {
    HWND second = MakeWindow(300, 100);
    ShowWindow(second, SW_SHOWNORMAL);
    HDC dc2 = GetDC(second);
    RealizeAndDraw(hdc);
    SelectPalette(dc2, pal, FALSE);
    Draw(dc2);
    backend.presented.clear();
    Animate(0, RGB(10, 20, 30));
    EXPECT_EQ(at(hwnd, 32, 2), 0x0A141Eu);
    EXPECT_EQ(at(second, 32, 2), 0x0A141Eu);
    EXPECT_EQ(backend.presented.size(), 2u);
    ReleaseDC(second, dc2);
}

TEST_F(PaletteTest, ADeletedPaletteGivesItsPixelsAndSlotsBack) {
    RealizeAndDraw(hdc);
    HPALETTE kept = pal;
    DeleteObject(kept);
    pal = nullptr;
    EXPECT_FALSE(AnimatePalette(kept, 0, 1, std::vector<PALETTEENTRY>{Entry(RGB(1, 2, 3))}.data()));
    // 236 free slots: a palette of 236 reserved entries gets all of them,
    // and the old pixels follow none of them.
    std::vector<PALETTEENTRY> many(236, Entry(RGB(250, 250, 250)));
    many[0] = Entry(TestPicture::TableColor(9));
    pal = MakePalette(many);
    SelectPalette(hdc, pal, FALSE);
    EXPECT_EQ(RealizePalette(hdc), 236u);
    std::vector<PALETTEENTRY> next(236, Entry(RGB(4, 5, 6)));
    AnimatePalette(pal, 0, 236, next.data());
    EXPECT_EQ(at(35, 5), pic.color(35, 0));
    EXPECT_EQ(at(95, 5), pic.color(95, 0));
}

TEST_F(PaletteTest, PixelsKeepTheirEntriesThroughAResize) {
    RealizeAndDraw(hdc);
    // Narrower than band 5 (columns 50 to 59), then wide again.
    RECT frame;
    GetWindowRect(hwnd, &frame);
    SetWindowPos(hwnd, nullptr, 0, 0, 52, frame.bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER);
    SetWindowPos(hwnd, nullptr, 0, 0, 648, 427, SWP_NOMOVE | SWP_NOZORDER);
    HDC dc = GetDC(hwnd);
    RECT band5{50, 0, 60, 20};
    FillRect(dc, &band5, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(hwnd, dc);
    Animate(0, RGB(7, 7, 7));
    Animate(1, RGB(8, 8, 8));
    for (int y : {0, 5, 19}) {
        EXPECT_EQ(at(35, y), 0x070707u) << y;
        EXPECT_EQ(at(55, y), 0u) << "cut off by the resize " << y;
    }
}

TEST_F(PaletteTest, NearestIndexIsTheClosestEntryTheFirstOnATie) {
    DeleteObject(pal);
    pal = MakePalette({Entry(RGB(0, 0, 0)), Entry(RGB(100, 100, 100)), Entry(RGB(200, 0, 0)), Entry(RGB(200, 0, 0))});
    EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(10, 0, 0)), 0u);
    EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(90, 120, 100)), 1u);
    EXPECT_EQ(GetNearestPaletteIndex(pal, PALETTERGB(250, 0, 0)), 2u);
    EXPECT_EQ(GetNearestPaletteIndex(nullptr, RGB(1, 1, 1)), CLR_INVALID);
}

TEST_F(PaletteTest, WithoutTheEmulationTheDisplayIsTrueColour) {
    layer::SetPaletteEmulation(false);
    Log().clear();
    SetActiveWindow(MakeWindow(100, 100));
    SetActiveWindow(hwnd);
    EXPECT_EQ(Count(WM_QUERYNEWPALETTE), 0);
    SelectPalette(hdc, pal, FALSE);
    EXPECT_EQ(RealizePalette(hdc), 0u);
    EXPECT_EQ(Count(WM_PALETTECHANGED), 0);
    Draw(hdc);
    EXPECT_TRUE(Animate(0, RGB(1, 2, 3)));
    PALETTEENTRY got;
    GetPaletteEntries(pal, 0, 1, &got);
    EXPECT_EQ(got.peRed, 1) << "the logical palette still changes";
    EXPECT_EQ(at(35, 5), pic.color(35, 0)) << "the screen does not";
}

}  // namespace
