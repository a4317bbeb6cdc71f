// SPDX-License-Identifier: MIT
// On a scaled display the direct put shows what Qt's painting of the same
// surface shows (QWidget::grab(), the widget painting itself the way it
// paints through the backing store): boxes at odd positions and of odd
// sizes, at the window's edges, parts of a box, a recolouring by palette
// animation, an expose and the first map. Run once per device-pixel ratio
// (QT_SCALE_FACTOR, set by CMakeLists.txt), on a private Xvfb; each run
// prints its table of boxes.
#include <xcb/xcb.h>

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/backend.h"
#include "platform/qt/qt_backend.h"
#include "qt_test_support.h"
#include "testing/qt_messages.h"
#include "xvfb_test_support.h"

using namespace qt_test;

namespace {

bool g_ready = false;

// QUOLBRIX_TEST_NO_MITSHM=1 (a run of its own): a server without shared
// memory, where the enlarged boxes go through the socket.
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(
    new XvfbEnvironment(g_ready, std::getenv("QUOLBRIX_TEST_NO_MITSHM") ? "MIT-SHM" : nullptr, "2200x1600x24"));

// A 32-bit top-down picture of noise.
class Noise {
public:
    Noise(int w, int h, uint32_t seed) : w_(w), h_(h), bits_(size_t(w) * size_t(h)) {
        info_.bmiHeader = TopDownHeader(w, h, 32);
        for (uint32_t& p : bits_) {
            seed = seed * 1103515245u + 12345u;
            p = (seed >> 8) & 0xFFFFFFu;
        }
    }
    uint32_t& at(int x, int y) { return bits_[size_t(y) * size_t(w_) + size_t(x)]; }
    void blit(HWND hwnd, int x, int y) const {
        HDC dc = GetDC(hwnd);
        SetDIBitsToDevice(dc, x, y, DWORD(w_), DWORD(h_), 0, 0, 0, UINT(h_), bits_.data(), &info_, DIB_RGB_COLORS);
        ReleaseDC(hwnd, dc);
    }

private:
    int w_, h_;
    std::vector<uint32_t> bits_;
    BITMAPINFO info_{};
};

// Qt's painting of the widget's surface, 0xRRGGBB.
std::vector<uint32_t> QtsPainting(QWidget* widget, QSize* size) {
    const QImage img = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    *size = img.size();
    std::vector<uint32_t> out;
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) out.push_back(row[x] & 0xFFFFFFu);
    }
    return out;
}

// The device pixels that differ between two pictures of w pixels a row:
// how many, and their bounding rectangle.
int Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int w, QRect* where = nullptr) {
    int n = 0;
    QRect box;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) {
            ++n;
            box |= QRect(int(i % size_t(w)), int(i / size_t(w)), 1, 1);
        }
    if (a.size() != b.size()) n += 1 << 30;
    if (where) *where = box;
    return n;
}

std::string Text(const QRect& r) {
    if (r.isEmpty()) return "-";
    char t[48];
    std::snprintf(t, sizeof t, "%d,%d %dx%d", r.x(), r.y(), r.width(), r.height());
    return t;
}

constexpr int kW = 203, kH = 117;  // odd, so that fractional ratios round the device size

// How a box changes: new noise all over it, only two parts of it apart,
// or its colours, drawn from reserved palette entries, animated.
enum class Change { Noise, TwoParts, Palette };

struct Box {
    const char* what;
    QRect r;
    Change change = Change::Noise;
};

const Box kBoxes[] = {
    {"top-left pixel", QRect(0, 0, 1, 1)},
    {"bottom-right pixel", QRect(kW - 1, kH - 1, 1, 1)},
    {"odd pixel", QRect(3, 5, 1, 1)},
    {"odd box", QRect(1, 1, 3, 5)},
    {"odd box", QRect(5, 7, 11, 9)},
    {"odd box", QRect(37, 13, 17, 23)},
    {"even box at odd place", QRect(61, 41, 8, 6)},
    {"right edge, all rows", QRect(kW - 7, 0, 7, kH)},
    {"bottom edge, all columns", QRect(0, kH - 3, kW, 3)},
    {"left edge column", QRect(0, 19, 1, 33)},
    {"top edge row", QRect(101, 0, 77, 1)},
    {"the digit's box", QRect(129, 30, 44, 89 - 30)},
    {"two parts apart", QRect(20, 60, 91, 41), Change::TwoParts},
    {"palette animation", QRect(9, 71, 57, 31), Change::Palette},
    {"whole window", QRect(0, 0, kW, kH)},
};

// Palette entries 0 and 1, reserved (animatable).
HPALETTE ReservedPalette(COLORREF a, COLORREF b) {
    struct {
        WORD version, count;
        PALETTEENTRY entries[2];
    } lp{0x300,
         2,
         {{GetRValue(a), GetGValue(a), GetBValue(a), PC_RESERVED},
          {GetRValue(b), GetGValue(b), GetBValue(b), PC_RESERVED}}};
    return CreatePalette(reinterpret_cast<LOGPALETTE*>(&lp));
}

// Draws the box in stripes of palette entries 0 and 1 through pal.
void DrawWithPalette(HWND hwnd, HPALETTE pal, const QRect& r) {
    HDC dc = GetDC(hwnd);
    HPALETTE old = SelectPalette(dc, pal, FALSE);
    RealizePalette(dc);
    for (int x = r.left(); x <= r.right(); x += 3) {
        HBRUSH b = CreateSolidBrush(PALETTEINDEX((x / 3) % 2));
        RECT s{x, r.top(), std::min(x + 3, r.right() + 1), r.bottom() + 1};
        FillRect(dc, &s, b);
        DeleteObject(b);
    }
    SelectPalette(dc, old, FALSE);
    ReleaseDC(hwnd, dc);
}

TEST(ScaledPut, ShowsWhatQtsPaintingOfTheSurfaceShows) {
    if (!g_ready) GTEST_SKIP() << "no Xvfb to show windows on";
    const layer::testing::CaughtMessages said("quolbrix.present=true");
    RegisterTestClass();
    HWND hwnd = CreateWindowExA(0, kClassName, "scaled", WS_POPUP, 0, 0, kW, kH, nullptr, nullptr,
                                layer::qt::InstanceHandle(), nullptr);
    ASSERT_NE(hwnd, nullptr);
    Noise(kW, kH, 1).blit(hwnd, 0, 0);
    QWidget* widget = layer::qt::WidgetFor(hwnd);
    ASSERT_NE(widget, nullptr);
    xcb_connection_t* qt = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    xcb_connection_t* own = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(own), 0);

    // The first map shows the surface drawn before the show, before the
    // window has answered any expose (no event is processed until then).
    ShowWindow(hwnd, SW_SHOWNORMAL);
    Settle(qt);
    const auto window = xcb_window_t(widget->winId());
    const double ratio = widget->windowHandle()->devicePixelRatio();
    if (const char* want = std::getenv("QT_SCALE_FACTOR")) {
        ASSERT_EQ(ratio, std::atof(want));
    }
    ASSERT_TRUE(AwaitViewable(own, window));
    QSize device;
    std::vector<uint32_t> want = QtsPainting(widget, &device);
    xcb_get_geometry_reply_t* geo = xcb_get_geometry_reply(own, xcb_get_geometry(own, window), nullptr);
    ASSERT_NE(geo, nullptr);
    const QSize native(geo->width, geo->height);
    free(geo);
    ASSERT_EQ(native, device) << "Qt's painting and the window differ in size";
    const int dw = device.width(), dh = device.height();
    std::printf("ratio %g: window %d x %d, device pixels %d x %d\n", ratio, kW, kH, dw, dh);
    std::printf("  %-26s %-14s %-16s %s\n", "box", "logical", "device changed", "pixels unlike Qt's painting");
    int failures = 0;
    auto row = [&](const char* what, const QRect& logical, const std::vector<uint32_t>& before) {
        const std::vector<uint32_t> shown = Shown(own, window, dw, dh);
        want = QtsPainting(widget, &device);
        QRect changed;
        Differing(before, shown, dw, &changed);
        const int unlike = Differing(shown, want, dw);
        std::printf("  %-26s %-14s %-16s %d\n", what, Text(logical).c_str(), Text(changed).c_str(), unlike);
        failures += unlike != 0;
        return shown;
    };
    std::vector<uint32_t> shown = row("first map", QRect(0, 0, kW, kH), std::vector<uint32_t>(size_t(dw) * dh));

    // Shown, the window was erased: noise all over it again.
    ASSERT_TRUE(PumpUntil([&] { return widget->windowHandle()->isExposed(); }));
    PumpUntil([] { return false; }, 100);
    Noise(kW, kH, 2).blit(hwnd, 0, 0);
    Settle(qt);
    shown = row("whole window, once shown", QRect(0, 0, kW, kH), shown);
    HPALETTE pal = ReservedPalette(RGB(255, 102, 0), RGB(40, 10, 0));
    ASSERT_NE(pal, nullptr);
    uint32_t seed = 3;
    for (const Box& box : kBoxes) {
        const QRect& r = box.r;
        if (box.change == Change::Palette) {
            DrawWithPalette(hwnd, pal, r);
            Settle(qt);
            shown = Shown(own, window, dw, dh);
            // The one-minute colour: the entries' pixels change colour
            // without a drawing.
            PALETTEENTRY next[2] = {{0, 160, 255, PC_RESERVED}, {255, 255, 255, PC_RESERVED}};
            ASSERT_TRUE(AnimatePalette(pal, 0, 2, next));
        } else {
            Noise noise(r.width(), r.height(), ++seed);
            if (box.change == Change::TwoParts) {
                // As the surface is, but for two boxes apart.
                int sw = 0, sh = 0;
                const uint32_t* px = layer::SurfacePixels(hwnd, &sw, &sh);
                ASSERT_TRUE(px);
                for (int y = 0; y < r.height(); ++y)
                    for (int x = 0; x < r.width(); ++x) {
                        const bool part = (x < 13 && y > 3 && y < 9) || (x > 60 && x < 75 && y > 30);
                        if (!part) noise.at(x, y) = px[size_t(r.y() + y) * size_t(sw) + size_t(r.x() + x)] & 0xFFFFFFu;
                    }
            }
            noise.blit(hwnd, r.x(), r.y());
        }
        Settle(qt);
        shown = row(box.what, r, shown);
    }
    DeleteObject(pal);

    // An expose: the window is scribbled over by another client and told
    // to draw itself again.
    const uint32_t gc = xcb_generate_id(own);
    const uint32_t magenta = 0xff00ffu;
    xcb_create_gc(own, gc, window, XCB_GC_FOREGROUND, &magenta);
    const xcb_rectangle_t all{0, 0, uint16_t(dw), uint16_t(dh)};
    xcb_poly_fill_rectangle(own, window, gc, 1, &all);
    xcb_clear_area(own, 1, window, 0, 0, 0, 0);
    xcb_free_gc(own, gc);
    xcb_flush(own);
    const std::vector<uint32_t> scribbled = Shown(own, window, dw, dh);
    PumpUntil([&] {
        Settle(qt);
        return Differing(Shown(own, window, dw, dh), want, dw) == 0;
    });
    row("expose of all", QRect(0, 0, kW, kH), scribbled);

    xcb_disconnect(own);
    DestroyWindow(hwnd);
    EXPECT_EQ(failures, 0) << "rows whose pixels are unlike Qt's painting";
    // Every box went straight to the window, at this ratio, and the window
    // answered its exposes itself.
    char direct[80] = "boxes go straight to the window (the direct put)";
    if (ratio != 1.0)
        std::snprintf(direct, sizeof direct, "(the direct put), enlarged to device-pixel ratio %g", ratio);
    EXPECT_EQ(said.of("quolbrix.present", direct).size(), 1u) << said.text();
    EXPECT_TRUE(said.of("quolbrix.present", "through Qt's painting").empty()) << said.text();
    EXPECT_TRUE(said.of("quolbrix.present", "backing store answers").empty()) << said.text();
}

// A window larger than the shared ring at ratio 3 (the free size's
// panel, 700 x 500): drawn whole and exposed whole, its boxes go in bands
// and several puts, and show what Qt's painting shows.
TEST(ScaledPut, AWindowLargerThanTheRingShowsWhatQtsPaintingShows) {
    if (!g_ready) GTEST_SKIP() << "no Xvfb to show windows on";
    constexpr int kBigW = 700, kBigH = 500;
    xcb_connection_t* qt = nullptr;
    HWND hwnd = ShownPopup(kBigW, kBigH, &qt);
    ASSERT_NE(hwnd, nullptr);
    QWidget* widget = layer::qt::WidgetFor(hwnd);
    xcb_connection_t* own = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(own), 0);
    const auto window = xcb_window_t(widget->winId());
    QSize device;
    for (uint32_t seed : {7u, 8u}) {
        Noise(kBigW, kBigH, seed).blit(hwnd, 0, 0);
        if (seed == 8u) {
            // Told to draw itself again, as after a cover went away.
            xcb_clear_area(own, 1, window, 0, 0, 0, 0);
            xcb_flush(own);
            PumpUntil([] { return false; }, 200);
        }
        Settle(qt);
        const std::vector<uint32_t> want = QtsPainting(widget, &device);
        const std::vector<uint32_t> shown = Shown(own, window, device.width(), device.height());
        EXPECT_EQ(Differing(shown, want, device.width()), 0)
            << "seed " << seed << ", device " << device.width() << " x " << device.height();
    }
    xcb_disconnect(own);
    DestroyWindow(hwnd);
}

}  // namespace
