// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/tests/app_fixture.h"
#include "lcdisp/tests/mask_pixels.h"
#include "platform/core/backend.h"

namespace {

using namespace testsupport;

constexpr uint32_t kMarker = 0x00123456;  // a colour the panel does not use

uint32_t Rgb(const RGBQUAD& q) {
    return (static_cast<uint32_t>(q.rgbRed) << 16) | (static_cast<uint32_t>(q.rgbGreen) << 8) | q.rgbBlue;
}

class DisplayTest : public AppTest {
protected:
    std::vector<uint32_t> Surface(int& width, int& height) {
        const uint32_t* p = layer::SurfacePixels(hwnd(), &width, &height);
        if (!p) return {};
        return std::vector<uint32_t>(p, p + static_cast<size_t>(width) * height);
    }
    // Paints the whole client area in the marker colour.
    void Mark() {
        HDC hdc = GetDC(hwnd());
        HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
        RECT rc;
        GetClientRect(hwnd(), &rc);
        FillRect(hdc, &rc, brush);
        DeleteObject(brush);
        ReleaseDC(hwnd(), hdc);
    }
    // The picture's own colour at picture column x, window line y.
    uint32_t PictureColour(int x, int y) {
        const BITMAPINFOHEADER& h = win->dibinfo->bmiHeader;
        const int row = h.biHeight - 1 - y;
        const uint8_t byte = win->dibbits[row * (h.biWidth / 2) + x / 2];
        const int index = (x % 2 == 0) ? byte >> 4 : byte & 0x0F;
        return Rgb(Colour(index));
    }
};

TEST_F(DisplayTest, TickWithoutChangeDrawsNothing) {
    MainWindow& w = Start();
    w.SetInternal();
    fakes.clock->advance(10);
    w.TimerFunc();
    Mark();
    w.TimerFunc();  // same count: no request differs
    int width, height;
    const std::vector<uint32_t> pixels = Surface(width, height);
    ASSERT_EQ(pixels.size(), 640u * 400u);
    for (uint32_t p : pixels) ASSERT_EQ(p, kMarker);
    int32_t sx, sy, ex, ey;
    EXPECT_EQ(GetUpdateRange(sx, sy, ex, ey), 0);
}

TEST_F(DisplayTest, ChangedRectangleStartsOnAMultipleOfEight) {
    MainWindow& w = Start();
    Mark();
    // One segment's box: columns 100 to 131, rows 200 to 239 counted from the bottom.
    UpdateRangeSX = 25;
    UpdateRangeEX = 32;
    UpdateRangeSY = 200;
    UpdateRangeEY = 239;
    w.UpdateTimerImage();

    int width, height;
    const std::vector<uint32_t> pixels = Surface(width, height);
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 400);
    const int top = 400 - 1 - 239, bottom = 400 - 1 - 200;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool inside = x >= 96 && x <= 131 && y >= top && y <= bottom;
            const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
            if (inside)
                ASSERT_EQ(p, PictureColour(x, y)) << x << "," << y;
            else
                ASSERT_EQ(p, kMarker) << x << "," << y;
        }
    int32_t sx, sy, ex, ey;
    EXPECT_EQ(GetUpdateRange(sx, sy, ex, ey), 0) << "the range is cleared after drawing";
}

TEST_F(DisplayTest, EverySegmentShowsTheColourTheFaceAsksFor) {
    MainWindow& w = Start();
    w.RedrawAll();
    w.SetInternal();
    fakes.clock->advance(10);
    w.TimerFunc();
    ASSERT_EQ(FaceShown(), "4 59 99");

    int width, height;
    const std::vector<uint32_t> pixels = Surface(width, height);
    ASSERT_EQ(pixels.size(), 640u * 400u);
    const uint32_t lit = Rgb(Colour(9)), unlit = Rgb(Colour(1));
    ASSERT_NE(lit, unlit);
    int checked = 0;
    for (MaskInfo* m = w.MaskChain; m; m = m->next) {
        if (m->number < 101 || m->number > 507) continue;
        const int digit = m->number / 100 - 1, segment = m->number % 100 - 1;
        const bool on = w.MaskRequest[digit * 7 + segment] != 0;
        for (const lcdtest::MaskPixel p : lcdtest::MaskPixels(*m)) {
            const int x = p.x, y = 399 - p.row;
            ASSERT_EQ(pixels[static_cast<size_t>(y) * 640 + x], on ? lit : unlit)
                << "element " << m->number << " at " << x << "," << y;
            ++checked;
        }
    }
    EXPECT_GT(checked, 1000);
}

TEST_F(DisplayTest, OneMinuteColourSurvivesSetDibColors) {
    ini.Set("Timer", "30");
    MainWindow& w = Start();
    w.SetInternal();
    w.TimerFunc();
    ASSERT_EQ(w.MaskRequest[kLamp9], 1);
    Mark();
    w.SetDIBColors();
    EXPECT_EQ(Colour(9).rgbRed, 255);
    EXPECT_EQ(Colour(9).rgbGreen, 102);
    EXPECT_EQ(Colour(9).rgbBlue, 0);
    // The whole picture was drawn again with it.
    int width, height;
    const std::vector<uint32_t> pixels = Surface(width, height);
    int px, py;
    ASSERT_TRUE(PointOfElement(w.MaskChain, 501, px, py));  // segment a of the last digit: lit in "0 30 00"
    ASSERT_EQ(w.MaskOnOff[28], 1);
    EXPECT_EQ(pixels[static_cast<size_t>(py) * 640 + px], 0xFF6600u);
    EXPECT_NE(pixels[0], kMarker);
}

struct SizeCase {
    int mode;
    int clientWidth, clientHeight;  // 0: left as it was
    bool fixed;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << "size mode " << c.mode; }

class SizeModeTest : public DisplayTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SizeModeTest, SizeAndLimits) {
    const SizeCase& c = GetParam();
    ini.Set("SizeMode", std::to_string(c.mode));
    ini.Set("Width", "333");
    ini.Set("Height", "222");
    MainWindow& w = Start();
    RECT client;
    GetClientRect(hwnd(), &client);
    RECT full = {0, 0, 640, 400};
    AdjustWindowRect(&full, WS_OVERLAPPEDWINDOW, FALSE);
    if (c.fixed) {
        EXPECT_EQ(client.right, c.clientWidth);
        EXPECT_EQ(client.bottom, c.clientHeight);
        RECT outer = {0, 0, c.clientWidth, c.clientHeight};
        AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
        EXPECT_EQ(w.MaxWidth, outer.right - outer.left);
        EXPECT_EQ(w.MinWidth, w.MaxWidth);
        EXPECT_EQ(w.MaxHeight, outer.bottom - outer.top);
        EXPECT_EQ(w.MinHeight, w.MaxHeight);
    } else {
        RECT outer;
        GetWindowRect(hwnd(), &outer);
        EXPECT_EQ(outer.right - outer.left, 333 - full.left) << "free mode keeps the created size";
        EXPECT_EQ(w.MaxWidth, full.right - full.left);
        EXPECT_EQ(w.MaxHeight, full.bottom - full.top);
        EXPECT_EQ(w.MinWidth, w.MaxWidth / 5);
        EXPECT_EQ(w.MinHeight, w.MaxHeight / 5);
    }
    MINMAXINFO mmi = {};
    mmi.ptMaxPosition = {7, 9};
    SendMessageA(hwnd(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    EXPECT_EQ(mmi.ptMaxSize.x, w.MaxWidth);
    EXPECT_EQ(mmi.ptMaxSize.y, w.MaxHeight);
    EXPECT_EQ(mmi.ptMaxTrackSize.x, w.MaxWidth);
    EXPECT_EQ(mmi.ptMaxTrackSize.y, w.MaxHeight);
    EXPECT_EQ(mmi.ptMinTrackSize.x, w.MinWidth);
    EXPECT_EQ(mmi.ptMinTrackSize.y, w.MinHeight);
    EXPECT_EQ(mmi.ptMaxPosition.x, 7);
    EXPECT_EQ(mmi.ptMaxPosition.y, 9);
}

INSTANTIATE_TEST_SUITE_P(Modes, SizeModeTest,
                         ::testing::Values(SizeCase{1, 640, 400, true}, SizeCase{2, 213, 133, true},
                                           SizeCase{3, 128, 80, true}, SizeCase{4, 0, 0, false},
                                           SizeCase{0, 640, 400, true}, SizeCase{5, 640, 400, true}));

struct ScaledCase {
    int mode;
    int width, height, divisor;
};

void PrintTo(const ScaledCase& c, std::ostream* os) { *os << "size mode " << c.mode; }

class ScaledDrawingTest : public DisplayTest, public ::testing::WithParamInterface<ScaledCase> {};

TEST_P(ScaledDrawingTest, ScaledModesShowTheWholePictureScaled) {
    const ScaledCase& c = GetParam();
    ini.Set("SizeMode", std::to_string(c.mode));
    MainWindow& w = Start();
    Mark();
    w.RedrawAll();
    int width, height;
    const std::vector<uint32_t> pixels = Surface(width, height);
    ASSERT_EQ(width, c.width);
    ASSERT_EQ(height, c.height);
    int marked = 0;
    for (uint32_t p : pixels) marked += p == kMarker;
    EXPECT_EQ(marked, 0) << "every pixel drawn";
    // A sample of the scaled picture: pixel (x, y) comes from the block at
    // (x * d, y * d) of the source, counted from the picture's lower left.
    const int d = c.divisor;
    const int y = c.height / 2, x = c.width / 2;
    const int sourceRows = (400 / d) * d;
    const int srcY = 400 - sourceRows + y * d;
    bool found = false;
    for (int dy = 0; dy < d && !found; ++dy)
        for (int dx = 0; dx < d && !found; ++dx)
            found = pixels[static_cast<size_t>(y) * width + x] == PictureColour(x * d + dx, srcY + dy);
    EXPECT_TRUE(found);
}

INSTANTIATE_TEST_SUITE_P(Modes, ScaledDrawingTest,
                         ::testing::Values(ScaledCase{2, 213, 133, 3}, ScaledCase{3, 128, 80, 5}));

// A tick in a scaled or free size draws only around what changed, and
// what the window then shows is what drawing the whole picture shows:
// counting down over many ticks (and the last minute's colour), in sizes
// that enlarge, shrink and do neither evenly.
struct TickCase {
    int mode, width, height;  // width, height: the window's, for the free size
};

void PrintTo(const TickCase& c, std::ostream* os) {
    *os << "size mode " << c.mode << " " << c.width << "x" << c.height;
}

class ScaledTickTest : public DisplayTest, public ::testing::WithParamInterface<TickCase> {};

TEST_P(ScaledTickTest, TicksShowWhatTheWholePictureShows) {
    const TickCase& c = GetParam();
    ini.Set("SizeMode", std::to_string(c.mode));
    ini.Set("Width", std::to_string(c.width));
    ini.Set("Height", std::to_string(c.height));
    MainWindow& w = Start();
    w.RedrawAll();
    w.SetInternal();
    int width, height, untouched = 0;
    for (int tick = 0; tick < 120; ++tick) {
        SCOPED_TRACE(tick);
        // Mostly 10 ms on, now and then across a second or a minute.
        fakes.clock->advance(tick % 40 == 39 ? 61000 : tick % 10 == 9 ? 1000 : 10);
        // Now and then the window is wiped first: the tick must draw all it
        // changes, and only around it.
        const bool wiped = tick % 10 == 5;
        if (wiped) Mark();
        w.TimerFunc();
        const std::vector<uint32_t> ticked = Surface(width, height);
        w.RedrawAll();
        const std::vector<uint32_t> whole = Surface(width, height);
        ASSERT_EQ(ticked.size(), whole.size());
        for (size_t i = 0; i < whole.size(); ++i) {
            if (wiped && ticked[i] == kMarker) {
                ++untouched;
                continue;
            }
            ASSERT_EQ(ticked[i], whole[i]) << "pixel " << i % width << "," << i / width;
        }
    }
    EXPECT_GT(untouched, 0) << "the ticks drew the whole window";
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScaledTickTest,
                         ::testing::Values(TickCase{2, 0, 0}, TickCase{3, 0, 0}, TickCase{4, 1600, 1000},
                                           TickCase{4, 500, 333}, TickCase{4, 777, 411}));

}  // namespace
