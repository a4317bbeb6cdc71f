// SPDX-License-Identifier: MIT
// On X11 a window shown for the first time shows the surface drawn before
// the show with the map itself, before it has answered any expose; once it
// has drawn itself, its background is none again, as Qt makes it. Parts
// put straight into a window, from a surface in shared memory or through
// the shared-memory ring an owned window's surface goes through, show what
// the surface holds. A main window's icon is on every native window Qt
// makes for it before the window is mapped, as Qt itself would write it.
// The system menu's keyboard move goes to a window manager that takes the
// keyboard for it, and stays the window's where none does.
// On a private Xvfb of its own, through a second connection that reads
// what the server shows (skipped where there is no Xvfb).
#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QSize>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/backend.h"
#include "platform/core/resource.h"
#include "platform/qt/qt_backend.h"
#include "qt_test_support.h"
#include "testing/qt_messages.h"
#include "xvfb_test_support.h"

using namespace qt_test;

namespace {

bool g_ready = false;

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment(g_ready));

std::vector<uint32_t> Surface(HWND hwnd) {
    int w = 0, h = 0;
    const uint32_t* px = layer::SurfacePixels(hwnd, &w, &h);
    std::vector<uint32_t> out;
    for (int i = 0; px && i < w * h; ++i) out.push_back(px[i] & 0xFFFFFFu);
    return out;
}

void Stripes(HWND hwnd, int w, int h, const COLORREF (&colours)[3]) {
    HDC dc = GetDC(hwnd);
    for (int x = 0; x < w; x += 10) {
        HBRUSH b = CreateSolidBrush(colours[(x / 10) % 3]);
        RECT r{x, 0, x + 10, h};
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
    ReleaseDC(hwnd, dc);
}

TEST(FirstMap, ShowsTheSurfaceDrawnBeforeTheShowUntilTheWindowDrawsItself) {
    if (!g_ready) GTEST_SKIP() << "no Xvfb to show windows on";
    constexpr int kW = 160, kH = 90;
    RegisterTestClass();
    HWND hwnd = CreateWindowExA(0, kClassName, "map", WS_POPUP, 20, 20, kW, kH, nullptr, nullptr,
                                layer::qt::InstanceHandle(), nullptr);
    ASSERT_NE(hwnd, nullptr);
    Stripes(hwnd, kW, kH, {RGB(255, 0, 0), RGB(0, 128, 255), RGB(255, 255, 0)});
    const std::vector<uint32_t> before = Surface(hwnd);
    ASSERT_EQ(before.size(), size_t(kW * kH));

    ShowWindow(hwnd, SW_SHOWNORMAL);  // no event is processed until the pump below
    QWidget* widget = layer::qt::WidgetFor(hwnd);
    ASSERT_NE(widget, nullptr);
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* qt = x11->connection();
    xcb_flush(qt);
    const auto window = xcb_window_t(widget->winId());
    xcb_connection_t* own = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(own), 0);
    // Mapped: the server has painted the window's background, and the
    // window itself has not drawn anything yet.
    ASSERT_TRUE(AwaitViewable(own, window));
    EXPECT_TRUE(Shown(own, window, kW, kH) == before) << "the map did not show the surface";

    // Once it has answered its expose, a new drawing is what the window
    // keeps: clearing it (the server paints the background) changes nothing.
    ASSERT_TRUE(PumpUntil([&] { return widget->windowHandle() && widget->windowHandle()->isExposed(); }));
    PumpUntil([] { return false; }, 100);
    Stripes(hwnd, kW, kH, {RGB(0, 160, 0), RGB(128, 0, 128), RGB(255, 255, 255)});
    const std::vector<uint32_t> after = Surface(hwnd);
    ASSERT_NE(after, before);
    xcb_flush(qt);
    free(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr));  // Qt's requests are done
    EXPECT_TRUE(Shown(own, window, kW, kH) == after) << "the new drawing is not on the screen";
    xcb_clear_area(own, 0, window, 0, 0, 0, 0);
    EXPECT_TRUE(Shown(own, window, kW, kH) == after) << "the background still shows the first surface";
    xcb_disconnect(own);
    DestroyWindow(hwnd);
}

// A picture of 16 colours, 4 bits a pixel, top-down, blitted whole and
// unscaled: the blit stores what changed since the last one, and boxes
// changed apart from each other are presented as parts.
class Picture4 {
public:
    Picture4(int w, int h) : w_(w), h_(h), bits_(size_t(w / 2) * size_t(h), 0) {
        info_.header = TopDownHeader(w, h, 4);
        info_.header.biClrUsed = 16;
        for (int i = 0; i < 16; ++i) info_.colours[i] = RGBQUAD{BYTE(i * 16), BYTE(255 - i * 13), BYTE(i * 7), 0};
    }
    void fill(int x0, int y0, int bw, int bh, int index) {
        for (int y = y0; y < y0 + bh; ++y)
            for (int x = x0; x < x0 + bw; ++x) {
                uint8_t& b = bits_[size_t(y) * size_t(w_ / 2) + size_t(x / 2)];
                b = x % 2 ? uint8_t((b & 0xF0) | index) : uint8_t((b & 0x0F) | (index << 4));
            }
    }
    // Columns of colours, a new one every third column, starting at first.
    void stripes(int x0, int y0, int bw, int bh, int first) {
        for (int x = x0; x < x0 + bw; x += 3) fill(x, y0, std::min(3, x0 + bw - x), bh, (first + x / 3) % 16);
    }
    void blit(HWND hwnd) {
        HDC dc = GetDC(hwnd);
        SetDIBitsToDevice(dc, 0, 0, DWORD(w_), DWORD(h_), 0, 0, 0, UINT(h_), bits_.data(),
                          reinterpret_cast<const BITMAPINFO*>(&info_), DIB_RGB_COLORS);
        ReleaseDC(hwnd, dc);
    }

private:
    int w_, h_;
    std::vector<uint8_t> bits_;
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[16];
    } info_{};
};

// Parts blitted into a window, several a blit; Qt's own requests come
// between some blits.
void ExpectPartsShown(HWND hwnd, xcb_connection_t* qt, int w, int h, int blits) {
    const auto window = xcb_window_t(layer::qt::WidgetFor(hwnd)->winId());
    xcb_connection_t* own = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(own), 0);
    Picture4 picture(w, h);
    picture.blit(hwnd);
    for (int i = 0; i < blits; ++i) {
        // Two boxes of stripes apart, some 50 kB a blit, and a third now
        // and then.
        picture.stripes((i * 67) % (w - 120), (i * 29) % (h - 110), 120, 60, i);
        picture.stripes(w - 120 - (i * 41) % (w - 120), h - 60 - (i * 17) % (h - 60), 120, 50, i + 5);
        if (i % 3 == 0) picture.fill(w / 2, (i * 3) % (h - 40), 8, 40, i % 16);
        picture.blit(hwnd);
        if (i % 8 != 7) continue;
        Settle(qt);
        ASSERT_TRUE(Shown(own, window, w, h) == Surface(hwnd)) << "after blit " << i;
    }
    xcb_disconnect(own);
}

// The panel's size and a larger one: the server reads the surface itself.
TEST(DirectPut, PartsOfAWindowShowWhatTheSurfaceHolds) {
    if (!g_ready) GTEST_SKIP() << "no Xvfb to show windows on";
    for (const QSize size : {QSize(320, 200), QSize(720, 440)}) {
        xcb_connection_t* qt = nullptr;
        HWND hwnd = ShownPopup(size.width(), size.height(), &qt);
        ASSERT_NE(hwnd, nullptr);
        ExpectPartsShown(hwnd, qt, size.width(), size.height(), 64);
        DestroyWindow(hwnd);
    }
}

// An owned window's surface is the core's own: its parts go through the
// shared-memory ring, lapping it several times.
TEST(DirectPut, PartsOfAnOwnedWindowShowWhatTheSurfaceHolds) {
    if (!g_ready) GTEST_SKIP() << "no Xvfb to show windows on";
    RegisterTestClass();
    HWND owner = CreateWindowExA(0, kClassName, "owner", WS_POPUP, 740, 540, 40, 40, nullptr, nullptr,
                                 layer::qt::InstanceHandle(), nullptr);
    ASSERT_NE(owner, nullptr);
    ShowWindow(owner, SW_SHOWNORMAL);
    xcb_connection_t* qt = nullptr;
    HWND hwnd = ShownPopup(400, 300, &qt, owner);
    ASSERT_NE(hwnd, nullptr);
    ExpectPartsShown(hwnd, qt, 400, 300, 160);  // eight megabytes
    DestroyWindow(hwnd);
    DestroyWindow(owner);
}

// _NET_WM_ICON of a window as the server holds it, 32-bit values; empty
// when the window has none.
std::vector<uint32_t> IconProperty(xcb_connection_t* c, xcb_window_t window) {
    static const char kName[] = "_NET_WM_ICON";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(sizeof kName - 1), kName), nullptr);
    std::vector<uint32_t> out;
    if (!atom) return out;
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom->atom, XCB_ATOM_ANY, 0, 1u << 24), nullptr);
    free(atom);
    if (r && r->type == XCB_ATOM_CARDINAL && r->format == 32) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
        out.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    free(r);
    return out;
}

// What Qt writes for the window icon the backend makes of a picture: a
// widget of Qt's own with that icon, read back.
std::vector<uint32_t> QtsIconProperty(xcb_connection_t* own, const layer::Image& pic) {
    QImage img(pic.width, pic.height, QImage::Format_ARGB32);
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) img.setPixel(x, y, 0xff000000u | pic.pixels[size_t(y * pic.width + x)]);
    QWidget reference;
    reference.setWindowIcon(layer::qt::WindowIconFrom(img));
    const auto window = xcb_window_t(reference.winId());
    Settle(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection());
    return IconProperty(own, window);
}

// The sizes up to 64 x 64 at the front of an icon property: what a window
// has at its map.
std::vector<uint32_t> SmallSizes(const std::vector<uint32_t>& icon) {
    size_t n = 0;
    while (n + 2 <= icon.size() && icon[n] <= 64 && icon[n + 1] <= 64) n += 2 + size_t(icon[n]) * icon[n + 1];
    return std::vector<uint32_t>(icon.begin(), icon.begin() + std::ptrdiff_t(std::min(n, icon.size())));
}

// The window's icon once the large sizes have followed its map.
std::vector<uint32_t> IconOnceWhole(xcb_connection_t* own, xcb_window_t window, const std::vector<uint32_t>& want) {
    xcb_connection_t* qt = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    PumpUntil(
        [&] {
            Settle(qt);
            return IconProperty(own, window) == want;
        },
        3000);
    return IconProperty(own, window);
}

layer::Image Noise(int w, int h, uint32_t seed) {
    layer::Image pic;
    pic.width = w;
    pic.height = h;
    pic.pixels.resize(size_t(w) * size_t(h));
    for (uint32_t& p : pic.pixels) {
        seed = seed * 1103515245u + 12345u;
        p = seed >> 8;
    }
    return pic;
}

// A window manager's side of the server: with the root's children
// redirected to this connection, a window's map waits for it, and the
// icon is read as a window manager reads it then.
class Manager {
public:
    Manager() : c_(xcb_connect(nullptr, nullptr)) {
        ok_ = !xcb_connection_has_error(c_);
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        for (auto sc = xcb_setup_roots_iterator(xcb_get_setup(c_)); ok_ && sc.rem; xcb_screen_next(&sc)) {
            xcb_generic_error_t* err = xcb_request_check(
                c_, xcb_change_window_attributes_checked(c_, sc.data->root, XCB_CW_EVENT_MASK, &mask));
            ok_ = !err;
            free(err);
        }
    }
    ~Manager() { xcb_disconnect(c_); }
    bool ok() const { return ok_; }
    xcb_connection_t* connection() const { return c_; }

    // The next window that asks to be mapped (0 if none does within the
    // guard), before it is mapped: its icon then, and then it is mapped.
    xcb_window_t nextMap(std::vector<uint32_t>* icon) {
        xcb_flush(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection());
        for (int i = 0; i < 2500; ++i) {  // a guard against a hang, not a timing check
            while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
                const bool map = (e->response_type & 0x7f) == XCB_MAP_REQUEST;
                const xcb_window_t window = map ? reinterpret_cast<xcb_map_request_event_t*>(e)->window : 0;
                free(e);
                if (!map) continue;
                *icon = IconProperty(c_, window);
                xcb_map_window(c_, window);
                xcb_flush(c_);
                return window;
            }
            usleep(2000);
        }
        return 0;
    }

private:
    xcb_connection_t* c_;
    bool ok_ = false;
};

HWND IconWindow(const char* className, const layer::Image& pic, DWORD style = WS_OVERLAPPEDWINDOW) {
    layer::RegisterIcon(className, pic);
    WNDCLASSA wc{};
    wc.lpfnWndProc = layer::testing::RecordingProc;
    wc.hInstance = layer::qt::InstanceHandle();
    wc.hIcon = LoadIconA(wc.hInstance, className);
    wc.lpszClassName = className;
    if (!wc.hIcon || !RegisterClassA(&wc)) return nullptr;
    return CreateWindowExA(0, className, "icon", style, 30, 30, 200, 120, nullptr, nullptr, wc.hInstance, nullptr);
}

// Pictures of the sizes a class icon may have: one of the window icon's
// sizes (the others enlarged from it, and 16 x 16 reduced), one reduced to
// two of them, and one that is none of them (seven sizes). The map finds
// the sizes up to 64 x 64, the rest follow.
TEST(WindowIcon, IsOnTheWindowAsQtWritesItWhenTheWindowManagerMapsIt) {
    if (!g_ready) GTEST_SKIP() << "no Xvfb to show windows on";
    int n = 0;
    for (const QSize size : {QSize(32, 32), QSize(48, 48), QSize(20, 20)}) {
        const layer::Image pic = Noise(size.width(), size.height(), 99u + uint32_t(n));
        const std::string name = "IconFirstMap" + std::to_string(n++);
        Manager wm;
        ASSERT_TRUE(wm.ok());
        const std::vector<uint32_t> want = QtsIconProperty(wm.connection(), pic);
        ASSERT_GT(want.size(), size_t(2 + 16 * 16)) << "Qt wrote no icon to compare with";
        HWND hwnd = IconWindow(name.c_str(), pic);
        ASSERT_NE(hwnd, nullptr);
        ShowWindow(hwnd, SW_SHOWNORMAL);
        std::vector<uint32_t> atMap;
        const xcb_window_t window = wm.nextMap(&atMap);
        ASSERT_NE(window, 0u);
        EXPECT_EQ(window, xcb_window_t(layer::qt::WidgetFor(hwnd)->winId()));
        EXPECT_TRUE(atMap == SmallSizes(want))
            << size.width() << ": " << atMap.size() << " values, Qt's " << want.size();
        EXPECT_TRUE(IconOnceWhole(wm.connection(), window, want) == want) << size.width();
        // Nothing of Qt's takes it away or writes another.
        PumpUntil([] { return false; }, 150);
        Settle(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection());
        EXPECT_TRUE(IconProperty(wm.connection(), window) == want) << size.width();
        DestroyWindow(hwnd);
    }
}

// Hidden, given other buttons (Qt keeps the native window and clears its
// icon), shown again; hidden, its native window gone, shown again (Qt
// makes a new one as it shows it); the same with the new one made before
// the show: each map finds the icon.
TEST(WindowIcon, IsOnEveryNewNativeWindowWhenItIsMapped) {
    if (!g_ready) GTEST_SKIP() << "no Xvfb to show windows on";
    const layer::Image pic = Noise(32, 32, 7);
    Manager wm;
    ASSERT_TRUE(wm.ok());
    const std::vector<uint32_t> want = QtsIconProperty(wm.connection(), pic);
    HWND hwnd = IconWindow("IconNewWindows", pic);
    ASSERT_NE(hwnd, nullptr);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    std::vector<uint32_t> atMap;
    const xcb_window_t first = wm.nextMap(&atMap);
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(atMap == SmallSizes(want));
    EXPECT_TRUE(IconOnceWhole(wm.connection(), first, want) == want);
    QWidget* widget = layer::qt::WidgetFor(hwnd);
    ShowWindow(hwnd, SW_HIDE);
    const Qt::WindowFlags before = widget->windowFlags();
    SetWindowLongA(hwnd, GWL_STYLE, LONG(WS_POPUP | WS_CAPTION | WS_SYSMENU));
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_NE(widget->windowFlags(), before);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    EXPECT_EQ(wm.nextMap(&atMap), first);
    EXPECT_TRUE(atMap == SmallSizes(want));
    // Hidden, its native window gone (made again before the show when
    // makeFirst), shown: the next map's window, a new one.
    auto anew = [&](xcb_window_t previous, bool makeFirst) {
        PumpUntil([] { return false; }, 100);
        ShowWindow(hwnd, SW_HIDE);
        widget->windowHandle()->destroy();
        if (makeFirst) widget->windowHandle()->create();
        ShowWindow(hwnd, SW_SHOWNORMAL);
        const xcb_window_t next = wm.nextMap(&atMap);
        EXPECT_NE(next, previous);
        EXPECT_EQ(next, xcb_window_t(widget->windowHandle()->winId()));
        EXPECT_TRUE(atMap == SmallSizes(want));
        EXPECT_TRUE(IconOnceWhole(wm.connection(), next, want) == want);
        return next;
    };
    const xcb_window_t second = anew(first, false);
    ASSERT_NE(second, 0u);
    const xcb_window_t third = anew(second, true);
    ASSERT_NE(third, 0u);
    PumpUntil([] { return false; }, 100);
    Settle(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection());
    EXPECT_TRUE(IconProperty(wm.connection(), third) == want);
    DestroyWindow(hwnd);
}

// Before the first map a window has the sizes a frame and a panel show
// (up to 64 x 64), and so it has at its map and right after; the large
// ones follow a moment later, so that the first frame does not wait for
// them; then all of them, as Qt writes them.
TEST(WindowIcon, TheLargeSizesFollowAMomentAfterTheFirstMap) {
    if (!g_ready) GTEST_SKIP() << "no Xvfb to show windows on";
    const layer::Image pic = Noise(32, 32, 5);
    Manager wm;
    ASSERT_TRUE(wm.ok());
    const std::vector<uint32_t> want = QtsIconProperty(wm.connection(), pic);
    // Qt's sizes in order: 32 (the picture's own), 16, 48, 64, then 128, 256.
    const std::vector<uint32_t> small = SmallSizes(want);
    ASSERT_LT(small.size(), want.size()) << "no size over 64 to follow the map";
    HWND hwnd = IconWindow("IconLargeLater", pic);
    ASSERT_NE(hwnd, nullptr);
    QWidget* widget = layer::qt::WidgetFor(hwnd);
    const auto window = xcb_window_t(widget->winId());
    xcb_connection_t* qt = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    Settle(qt);
    const std::vector<uint32_t> before = IconProperty(wm.connection(), window);
    EXPECT_TRUE(before == small) << before.size() << " values before the map, " << small.size() << " expected";
    QElapsedTimer shown;
    shown.start();
    ShowWindow(hwnd, SW_SHOWNORMAL);
    std::vector<uint32_t> atMap;
    EXPECT_EQ(wm.nextMap(&atMap), window);
    EXPECT_TRUE(atMap == small);
    Settle(qt);
    if (shown.elapsed() < layer::qt::kLargeIconDelayMs / 2) {
        EXPECT_TRUE(IconProperty(wm.connection(), window) == small);
    }
    EXPECT_TRUE(IconOnceWhole(wm.connection(), window, want) == want);
    DestroyWindow(hwnd);
}

// A new picture takes the old one's place on the window at once, the
// application's own icon changing does not take it away, and a window
// whose icon goes has none.
TEST(WindowIcon, ChangesAndGoesWithTheCoresIcon) {
    if (!g_ready) GTEST_SKIP() << "no Xvfb to show windows on";
    const layer::Image pic = Noise(32, 32, 11), other = Noise(32, 32, 12);
    Manager wm;
    ASSERT_TRUE(wm.ok());
    const std::vector<uint32_t> want = QtsIconProperty(wm.connection(), pic);
    const std::vector<uint32_t> wantOther = QtsIconProperty(wm.connection(), other);
    ASSERT_FALSE(want == wantOther);
    HWND hwnd = IconWindow("IconChanges", pic);
    ASSERT_NE(hwnd, nullptr);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    std::vector<uint32_t> atMap;
    const xcb_window_t window = wm.nextMap(&atMap);
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(atMap == SmallSizes(want));
    EXPECT_TRUE(IconOnceWhole(wm.connection(), window, want) == want);
    xcb_connection_t* qt = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();

    // The class's picture, as the core holds it, changed in place.
    layer::WindowView v;
    ASSERT_TRUE(layer::View(hwnd, v));
    ASSERT_NE(v.icon, nullptr);
    auto* held = const_cast<layer::Image*>(v.icon);
    held->pixels = other.pixels;
    layer::CurrentBackend()->windowChanged(hwnd, layer::kChangeIcon);
    Settle(qt);
    EXPECT_TRUE(IconProperty(wm.connection(), window) == wantOther);

    QImage appPicture(16, 16, QImage::Format_ARGB32);
    appPicture.fill(Qt::red);
    QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(appPicture)));
    PumpUntil([] { return false; }, 50);
    Settle(qt);
    EXPECT_TRUE(IconProperty(wm.connection(), window) == wantOther) << "the application's icon replaced it";
    QGuiApplication::setWindowIcon(QIcon());
    PumpUntil([] { return false; }, 50);

    held->width = 0;
    layer::CurrentBackend()->windowChanged(hwnd, layer::kChangeIcon);
    Settle(qt);
    EXPECT_TRUE(IconProperty(wm.connection(), window).empty());
    held->width = 32;
    DestroyWindow(hwnd);
}

// A stand-in for a window manager on a second connection: it hears the
// requests sent to the root (SubstructureNotify: it redirects nothing) and,
// when told to, takes the keyboard for a keyboard move, as most do.
class MoveResizeListener {
public:
    MoveResizeListener() : c_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(c_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        const char name[] = "_NET_WM_MOVERESIZE";
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, sizeof name - 1, name), nullptr);
        atom_ = r ? r->atom : 0;
        free(r);
        xcb_flush(c_);
    }
    ~MoveResizeListener() { xcb_disconnect(c_); }
    bool ready() const { return atom_ != 0; }
    void focus(xcb_window_t w) {
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    // The directions of the requests for w heard so far; grabs the keyboard
    // on a keyboard move when grab is set.
    std::vector<uint32_t> heard(xcb_window_t w, bool grab) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE && m->type == atom_ && m->window == w) {
                directions_.push_back(m->data.data32[2]);
                if (grab && m->data.data32[2] == 10) {
                    free(xcb_grab_keyboard_reply(
                        c_, xcb_grab_keyboard(c_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                        nullptr));
                    grabbed_ = true;
                }
            }
            free(e);
        }
        return directions_;
    }
    // A grab that is over: a popup menu's, say.
    void grabAndRelease() {
        free(xcb_grab_keyboard_reply(
            c_, xcb_grab_keyboard(c_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr));
        xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    void release() {
        if (grabbed_) xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
        grabbed_ = false;
        directions_.clear();
        xcb_flush(c_);
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_atom_t atom_ = 0;
    bool grabbed_ = false;
    std::vector<uint32_t> directions_;
};

TEST(KeyboardMove, IsTheWindowManagersWhenItTakesTheKeyboardAndCancelledWhenItDoesNot) {
    if (!g_ready) GTEST_SKIP() << "no Xvfb to show windows on";
    layer::testing::CaughtMessages said("quolbrix.wm.info=true");
    HWND hwnd = MakeWindow(160, 90, "移動");
    ASSERT_NE(hwnd, nullptr);
    layer::qt::LayerWindow* w = layer::qt::CurrentQtBackend()->widgetFor(hwnd);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }));
    const auto window = xcb_window_t(w->winId());
    MoveResizeListener wm;
    ASSERT_TRUE(wm.ready());
    wm.focus(window);
    const QRect before = w->geometry();

    SendMessageA(hwnd, WM_SYSCOMMAND, SC_MOVE, 0);
    EXPECT_TRUE(PumpUntil([&] { return wm.heard(window, true).size() == 1; }));
    EXPECT_TRUE(PumpUntil([&] { return !w->movingByOwnKeys(); })) << said.text();
    EXPECT_EQ(said.of("quolbrix.wm", "the window manager took the keyboard for the move").size(), 1u) << said.text();
    wm.release();
    wm.focus(window);

    // No one takes it (a grab that ended before the request, as the menu's
    // own does, does not count): after a while the keys are the window's
    // for good, and what a window manager may have started instead is
    // cancelled.
    wm.grabAndRelease();
    SendMessageA(hwnd, WM_SYSCOMMAND, SC_SIZE, 0);
    EXPECT_TRUE(PumpUntil([&] { return !said.of("quolbrix.wm", "no window manager took the keyboard").empty(); }))
        << said.text();
    EXPECT_TRUE(w->movingByOwnKeys());
    EXPECT_TRUE(PumpUntil([&] { return wm.heard(window, false) == std::vector<uint32_t>{9, 11}; }));
    EXPECT_EQ(w->geometry(), before);
    DestroyWindow(hwnd);
}

}  // namespace
