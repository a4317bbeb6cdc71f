// SPDX-License-Identifier: MIT
// What drawing hands to the backend: only the pixels that changed, and
// nothing at all when a call leaves the surface as it was.
#include <cstring>
#include <vector>

#include "layer_fixture.h"
#include "platform/core/backend.h"
#include "test_picture.h"

using namespace fixture;

namespace {

// Every pixel the colour of its column modulo 16 unless changed with set().
struct Picture : TestPicture {
    Picture(int w, int h, int bitsPerPixel) : TestPicture(w, h, bitsPerPixel, [](int x, int) { return x % 16; }) {}
    static uint32_t color(int i) { return SurfaceColor(i); }
};

class PresentTest : public SurfaceTest {
protected:
    int Blit(const Picture& p) {
        return SetDIBitsToDevice(hdc, 0, 0, p.width, p.height, 0, 0, 0, p.height, p.bits.data(), p.bmi(),
                                 DIB_RGB_COLORS);
    }
    static void ExpectRect(const RECT& r, LONG l, LONG t, LONG rt, LONG b) {
        EXPECT_EQ(r.left, l);
        EXPECT_EQ(r.top, t);
        EXPECT_EQ(r.right, rt);
        EXPECT_EQ(r.bottom, b);
    }
};

TEST_F(PresentTest, RedrawingTheSamePicturePresentsNothing) {
    for (int bpp : {4, 8}) {
        SCOPED_TRACE(bpp);
        Picture pic(640, 400, bpp);
        Blit(pic);
        backend.presented.clear();
        EXPECT_EQ(Blit(pic), 400);
        EXPECT_TRUE(backend.presented.empty());
        EXPECT_EQ(
            StretchDIBits(hdc, 0, 0, 640, 400, 0, 0, 640, 400, pic.bits.data(), pic.bmi(), DIB_RGB_COLORS, SRCCOPY),
            400);
        EXPECT_TRUE(backend.presented.empty());
        // What the call covered is still what it reports drawing.
        RECT last{};
        ASSERT_TRUE(layer::LastPresentedRect(hwnd, last));
        ExpectRect(last, 0, 0, 640, 400);
    }
}

TEST_F(PresentTest, OnlyTheChangedPixelsArePresented) {
    Picture pic(640, 400, 4);
    Blit(pic);
    backend.presented.clear();
    // Two changed pixels, at odd and even columns: window (101, 50) and (206, 80).
    pic.set(101, 399 - 50, 3);
    pic.set(206, 399 - 80, 0);
    Blit(pic);
    ASSERT_EQ(backend.presented.size(), 1u);
    ExpectRect(backend.presented[0].rect, 101, 50, 207, 81);
    int w, h;
    const uint32_t* px = layer::SurfacePixels(hwnd, &w, &h);
    EXPECT_EQ(px[50 * w + 101], Picture::color(3));
    EXPECT_EQ(px[80 * w + 206], Picture::color(0));
    EXPECT_EQ(px[50 * w + 100], Picture::color(4));  // as before
}

TEST_F(PresentTest, APartialBlitPresentsItsChangedPixelsFromEvenAndOddColumns) {
    Picture pic(640, 400, 4);
    Blit(pic);
    const int H = 400;
    // Window line 60 is picture row 339; columns 150 and 151 share a byte.
    for (int changedColumn : {150, 151}) {
        for (int xSrc : {100, 101}) {
            SCOPED_TRACE(::testing::Message() << "column " << changedColumn << ", from " << xSrc);
            const int colour = (changedColumn + 5) % 16;  // not the column's own
            pic.set(changedColumn, H - 1 - 60, colour);
            backend.presented.clear();
            SetDIBitsToDevice(hdc, xSrc, 40, 120, 40, xSrc, H - 80, 0, H, pic.bits.data(), pic.bmi(), DIB_RGB_COLORS);
            ASSERT_EQ(backend.presented.size(), 1u);
            ExpectRect(backend.presented[0].rect, changedColumn, 60, changedColumn + 1, 61);
            int w, h;
            const uint32_t* px = layer::SurfacePixels(hwnd, &w, &h);
            EXPECT_EQ(px[60 * w + changedColumn], Picture::color(colour));
            EXPECT_EQ(px[60 * w + (changedColumn ^ 1)], Picture::color((changedColumn ^ 1) % 16));
            // Put it back for the next case; that presents the same pixel.
            pic.set(changedColumn, H - 1 - 60, changedColumn % 16);
            Blit(pic);
        }
    }
}

TEST_F(PresentTest, AFillThatChangesNothingPresentsNothing) {
    HBRUSH brush = CreateSolidBrush(RGB(10, 20, 30));
    RECT all{0, 0, 640, 400};
    FillRect(hdc, &all, brush);
    backend.presented.clear();
    FillRect(hdc, &all, brush);
    EXPECT_TRUE(backend.presented.empty());
    // A fill over a box partly painted already presents only the new part.
    HBRUSH other = CreateSolidBrush(RGB(1, 2, 3));
    RECT part{10, 10, 50, 40};
    FillRect(hdc, &part, other);
    RECT wider{0, 0, 200, 100};
    FillRect(hdc, &wider, brush);
    ASSERT_EQ(backend.presented.size(), 2u);
    ExpectRect(backend.presented[1].rect, 10, 10, 50, 40);
    DeleteObject(brush);
    DeleteObject(other);
}

TEST_F(PresentTest, AStretchPresentsTheRepeatedRowsItChanged) {
    Picture pic(64, 40, 4);
    StretchDIBits(hdc, 0, 0, 192, 120, 0, 0, 64, 40, pic.bits.data(), pic.bmi(), DIB_RGB_COLORS, SRCCOPY);
    backend.presented.clear();
    // Source row 0 (bottom) is destination lines 117..119, column 5 is 15..17.
    pic.set(5, 0, 9);
    StretchDIBits(hdc, 0, 0, 192, 120, 0, 0, 64, 40, pic.bits.data(), pic.bmi(), DIB_RGB_COLORS, SRCCOPY);
    ASSERT_EQ(backend.presented.size(), 1u);
    ExpectRect(backend.presented[0].rect, 15, 117, 18, 120);
}

}  // namespace

TEST_F(PresentTest, AnEraseIsPresentedWithTheNextDrawingOrBeforeTheThreadWaits) {
    HBRUSH dark = CreateSolidBrush(RGB(10, 20, 30));
    HBRUSH other = CreateSolidBrush(RGB(1, 2, 3));
    RECT all{0, 0, 640, 400};
    for (bool drawAfter : {true, false}) {
        SCOPED_TRACE(drawAfter);
        ValidateRect(hwnd, nullptr);
        FillRect(hdc, &all, dark);  // not the class's white
        backend.presented.clear();
        RECT part{100, 50, 300, 150};
        InvalidateRect(hwnd, &part, TRUE);
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        // Erased in the surface, not yet on the screen.
        int w = 0, h = 0;
        const uint32_t* px = layer::SurfacePixels(hwnd, &w, &h);
        ASSERT_NE(px, nullptr);
        EXPECT_EQ(px[100 * w + 150], 0xffffffu);
        EXPECT_TRUE(backend.presented.empty());
        if (drawAfter) {
            RECT corner{400, 300, 420, 310};
            FillRect(hdc, &corner, other);
            ASSERT_EQ(backend.presented.size(), 1u);
            ExpectRect(backend.presented[0].rect, 100, 50, 420, 310);
        } else {
            SetTimer(hwnd, 1, 10, nullptr);
            backend.onWait = [&](int) { clock->advance(20); };
            MSG m;
            ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
            EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
            ASSERT_EQ(backend.presented.size(), 1u);
            ExpectRect(backend.presented[0].rect, 100, 50, 300, 150);
            KillTimer(hwnd, 1);
            backend.onWait = nullptr;
        }
        // Nothing is held twice.
        backend.presented.clear();
        RECT dot{0, 0, 4, 4};
        FillRect(hdc, &dot, other);
        ASSERT_EQ(backend.presented.size(), 1u);
        ExpectRect(backend.presented[0].rect, 0, 0, 4, 4);
    }
    DeleteObject(dark);
    DeleteObject(other);
}
