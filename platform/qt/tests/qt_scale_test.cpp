// SPDX-License-Identifier: MIT
// On a scaled display the surface is enlarged by whole pixels: every surface
// pixel becomes a 2 x 2 block of the same colour, no blending at the edges.
#include <QWidget>

#include "platform/core/backend.h"
#include "qt_test_support.h"

using namespace qt_test;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment("2"));

TEST(ScaledDisplay, SurfacePixelsBecomeSharpBlocks) {
    HWND hwnd = MakeWindow(160, 90);
    ASSERT_NE(hwnd, nullptr);
    QWidget* w = layer::qt::WidgetFor(hwnd);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->devicePixelRatioF(), 2.0);
    EXPECT_EQ(w->size(), QSize(160, 90));  // logical pixels, as the core counts them

    // A checkerboard of single pixels: the hardest case for smoothing.
    HDC dc = GetDC(hwnd);
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    HBRUSH orange = CreateSolidBrush(RGB(255, 102, 0));
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160; ++x) {
            RECT r{x, y, x + 1, y + 1};
            FillRect(dc, &r, ((x + y) & 1) ? black : orange);
        }
    DeleteObject(black);
    DeleteObject(orange);
    ReleaseDC(hwnd, dc);

    QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(img.size(), QSize(320, 180));
    int sw = 0, sh = 0;
    const uint32_t* px = layer::SurfacePixels(hwnd, &sw, &sh);
    ASSERT_TRUE(px && sw == 160 && sh == 90);
    int wrong = 0;
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 320; ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != (px[(y / 2) * 160 + x / 2] & 0xFFFFFF)) ++wrong;
    EXPECT_EQ(wrong, 0);
    DestroyWindow(hwnd);
}

}  // namespace
