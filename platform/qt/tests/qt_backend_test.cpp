// SPDX-License-Identifier: MIT
// The Qt backend with real widgets on the offscreen platform.
#include <QAbstractButton>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstring>
#include <fstream>
#include <tuple>
#include <utility>

#include "platform/core/backend.h"
#include "platform/core/resource.h"
#include "platform/qt/diagnostics.h"
#include "platform/qt/qt_backend.h"
#include "platform/qt/qt_services.h"
#include "qt_test_support.h"
#include "testing/qt_messages.h"

using namespace qt_test;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment());

class QtBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log().clear();
        WindowLimits() = Limits{};
        // The offscreen platform has no tray: the tests that show the icon
        // have one; those about its absence say so.
        if (layer::qt::QtBackend* b = layer::qt::CurrentQtBackend()) b->setTrayCheck([] { return true; });
    }
    void TearDown() override {
        for (HWND h : windows_)
            if (IsWindow(h)) DestroyWindow(h);
        PumpUntil([] { return true; });
    }
    HWND make(int w, int h, const char* title = "テスト窓", DWORD style = WS_OVERLAPPEDWINDOW) {
        HWND hwnd = MakeWindow(w, h, title, style);
        if (!hwnd) return nullptr;
        windows_.push_back(hwnd);
        // The platform window is exposed once Qt has processed the show.
        QWidget* widget = layer::qt::WidgetFor(hwnd);
        if (widget && widget->isVisible())
            PumpUntil([&] { return widget->windowHandle() && widget->windowHandle()->isExposed(); });
        return hwnd;
    }
    std::vector<HWND> windows_;
};

// A 4-bit bottom-up picture with 16 distinct colours in vertical stripes.
struct Picture {
    BITMAPINFOHEADER header{};
    RGBQUAD colors[16]{};
    std::vector<uint8_t> bits;
    Picture(int w, int h) : bits(size_t((w + 7) / 8 * 4) * size_t(h)) {
        header.biSize = sizeof(BITMAPINFOHEADER);
        header.biWidth = w;
        header.biHeight = h;
        header.biPlanes = 1;
        header.biBitCount = 4;
        header.biCompression = BI_RGB;
        for (int i = 0; i < 16; ++i) colors[i] = RGBQUAD{BYTE(i * 16), BYTE(255 - i * 16), BYTE((i * 53) & 255), 0};
        size_t stride = size_t((w + 7) / 8 * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int index = (x / 3 + y / 5) & 15;
                uint8_t& b = bits[size_t(y) * stride + size_t(x / 2)];
                b = (x & 1) ? uint8_t((b & 0xF0) | index) : uint8_t((b & 0x0F) | (index << 4));
            }
    }
    const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(&header); }
};
static_assert(offsetof(Picture, colors) == sizeof(BITMAPINFOHEADER), "colour table follows the header");

QImage Grab(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Compares a grab (logical size, scale 1) with the core's surface.
::testing::AssertionResult SameAsSurface(HWND hwnd, const QImage& img) {
    int w = 0, h = 0;
    const uint32_t* px = layer::SurfacePixels(hwnd, &w, &h);
    if (!px) return ::testing::AssertionFailure() << "no surface";
    if (img.width() != w || img.height() != h)
        return ::testing::AssertionFailure()
               << "grab " << img.width() << "x" << img.height() << ", surface " << w << "x" << h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t want = px[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF;
            uint32_t got = img.pixel(x, y) & 0xFFFFFF;
            if (want != got)
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << std::hex << got << ", surface " << want;
        }
    return ::testing::AssertionSuccess();
}

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST_F(QtBackendTest, WindowShowsItsSurfaceTitleAndClientSize) {
    HWND hwnd = make(160, 90, "表示テスト");
    ASSERT_NE(hwnd, nullptr);
    QWidget* w = layer::qt::WidgetFor(hwnd);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->size(), QSize(160, 90));
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("表示テスト"));

    PaintCounter counter;
    w->installEventFilter(&counter);
    HDC dc = GetDC(hwnd);
    Picture pic(120, 60);
    SetDIBitsToDevice(dc, 20, 15, 120, 60, 0, 0, 0, 60, pic.bits.data(), pic.info(), DIB_RGB_COLORS);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT box{0, 0, 10, 10};
    FillRect(dc, &box, red);
    DeleteObject(red);
    ReleaseDC(hwnd, dc);
    // Drawing reaches the screen at once, with no event loop running.
    EXPECT_GT(counter.paints, 0);
    w->removeEventFilter(&counter);

    QImage img = Grab(w);
    EXPECT_TRUE(SameAsSurface(hwnd, img));
    EXPECT_EQ(img.pixel(5, 5) & 0xFFFFFF, 0xFF0000u);
    // Top row of the picture is the last row of the bottom-up block.
    EXPECT_EQ(img.pixel(20, 15) & 0xFFFFFF,
              QColor(pic.colors[(0 + 59 / 5) & 15].rgbRed, pic.colors[(0 + 59 / 5) & 15].rgbGreen,
                     pic.colors[(0 + 59 / 5) & 15].rgbBlue)
                      .rgb() &
                  0xFFFFFF);
}

// The backend's categories say nothing but warnings by default; the rule
// docs/testing.md gives turns each of them on.
TEST(Diagnostics, CategoriesAreQuietUntilTheRuleTurnsThemOn) {
    if (layer::testing::CaughtMessages::RulesFromEnvironment()) GTEST_SKIP() << "logging rules in the environment";
    const std::pair<const QLoggingCategory*, const char*> categories[] = {
        {&layer::qt::lcPresent(), "quolbrix.present"}, {&layer::qt::lcIcon(), "quolbrix.icon"},
        {&layer::qt::lcTray(), "quolbrix.tray"},       {&layer::qt::lcWait(), "quolbrix.wait"},
        {&layer::qt::lcWm(), "quolbrix.wm"},
    };
    for (const auto& [category, name] : categories) {
        EXPECT_STREQ(category->categoryName(), name);
        EXPECT_FALSE(category->isDebugEnabled()) << name;
        EXPECT_FALSE(category->isInfoEnabled()) << name;
        EXPECT_TRUE(category->isWarningEnabled()) << name;
    }
    {
        layer::testing::CaughtMessages on("quolbrix.*=true");
        for (const auto& [category, name] : categories)
            EXPECT_TRUE(category->isDebugEnabled() && category->isInfoEnabled()) << name;
    }
    for (const auto& [category, name] : categories) EXPECT_FALSE(category->isInfoEnabled()) << name;
}

// Off X11 every box of a window goes through Qt's painting, and the window
// says so once, not once a box; with the categories at their defaults it
// says nothing.
TEST_F(QtBackendTest, QtsPaintingIsSaidOncePerWindowNotOncePerBox) {
    if (layer::testing::CaughtMessages::RulesFromEnvironment()) GTEST_SKIP() << "logging rules in the environment";
    // Each box changes what the window shows: the core presents each.
    auto drawBoxes = [](HWND hwnd, int n) {
        HBRUSH brushes[] = {CreateSolidBrush(RGB(255, 0, 0)), CreateSolidBrush(RGB(0, 0, 255))};
        for (int k = 0; k < n; ++k) {
            HDC dc = GetDC(hwnd);
            RECT box{k % 8 * 10, 0, k % 8 * 10 + 10, 10};
            FillRect(dc, &box, brushes[k / 8 % 2]);
            ReleaseDC(hwnd, dc);
        }
        for (HBRUSH b : brushes) DeleteObject(b);
    };
    {
        layer::testing::CaughtMessages defaults("");
        HWND quiet = make(80, 40, "黙る窓");
        ASSERT_NE(quiet, nullptr);
        drawBoxes(quiet, 10);
        EXPECT_EQ(defaults.text(), "");
    }
    layer::testing::CaughtMessages caught;
    HWND hwnd = make(80, 40, "告げる窓");
    ASSERT_NE(hwnd, nullptr);
    QWidget* w = layer::qt::WidgetFor(hwnd);
    ASSERT_NE(w, nullptr);
    PaintCounter counter;
    w->installEventFilter(&counter);
    drawBoxes(hwnd, 30);
    w->removeEventFilter(&counter);
    ASSERT_GE(counter.paints, 30) << "every box is painted by Qt";
    const auto said = caught.of("quolbrix.present", "\"告げる窓\"");
    ASSERT_EQ(said.size(), 1u) << caught.text();
    EXPECT_NE(said[0].text.find("boxes go through Qt's painting: not on X11"), std::string::npos) << said[0].text;
    EXPECT_EQ(said[0].type, QtInfoMsg);
}

TEST_F(QtBackendTest, ClassIconBecomesTheWindowIcon) {
    HWND hwnd = make(64, 64);
    ASSERT_NE(hwnd, nullptr);
    layer::WindowView v;
    ASSERT_TRUE(layer::View(hwnd, v));
    QWidget* w = layer::qt::WidgetFor(hwnd);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowIcon().isNull(), v.icon == nullptr || v.icon->width == 0);
}

struct ClickCase {
    Qt::MouseButton button;
    UINT message;
};

class ClickTest : public QtBackendTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ClickTest, PressArrivesWithClientCoordinates) {
    HWND hwnd = make(200, 120);
    ASSERT_NE(hwnd, nullptr);
    QWidget* w = layer::qt::WidgetFor(hwnd);
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, GetParam().button, {}, QPoint(137, 41));
    ASSERT_TRUE(PumpUntil([&] { return Find(hwnd, GetParam().message) != nullptr; }));
    const Recorded* r = Find(hwnd, GetParam().message);
    EXPECT_EQ(GET_X_LPARAM(r->lParam), 137);
    EXPECT_EQ(GET_Y_LPARAM(r->lParam), 41);
    if (QMenu* m = layer::qt::CurrentQtBackend()->systemMenu()) m->close();
}

INSTANTIATE_TEST_SUITE_P(Buttons, ClickTest,
                         ::testing::Values(ClickCase{Qt::LeftButton, WM_LBUTTONDOWN},
                                           ClickCase{Qt::RightButton, WM_RBUTTONDOWN},
                                           ClickCase{Qt::MiddleButton, WM_MBUTTONDOWN}));

TEST_F(QtBackendTest, DoubleClickIsTwoPresses) {
    HWND hwnd = make(100, 100);
    ASSERT_NE(hwnd, nullptr);
    QWidget* w = layer::qt::WidgetFor(hwnd);
    // Through the window, as the windowing system delivers it: press,
    // release, double click, release.
    QTest::mouseDClick(w->windowHandle(), Qt::LeftButton, {}, QPoint(10, 20));
    auto presses = [&] {
        int n = 0;
        for (const Recorded& r : Log())
            if (r.hwnd == hwnd && r.msg == WM_LBUTTONDOWN) ++n;
        return n;
    };
    EXPECT_TRUE(PumpUntil([&] { return presses() == 2; }));
    EXPECT_EQ(presses(), 2);
}

// How the system menu is opened from inside the window.
struct MenuOpener {
    const char* name;
    std::function<void(QWidget*)> open;
};

class SystemMenuTest : public QtBackendTest, public ::testing::WithParamInterface<MenuOpener> {};

// Opens the window's system menu from its widget, focused first; null when
// no menu came up.
QMenu* OpenSystemMenu(HWND hwnd, const std::function<void(QWidget*)>& open) {
    QWidget* w = layer::qt::WidgetFor(hwnd);
    if (!w) return nullptr;
    w->activateWindow();
    w->setFocus();
    open(w);
    QMenu* menu = nullptr;
    PumpUntil([&] { return (menu = layer::qt::CurrentQtBackend()->systemMenu()) != nullptr; });
    return menu;
}

TEST_P(SystemMenuTest, OpensAndChoosingAnInsertedItemSendsItsId) {
    HWND hwnd = make(240, 100);
    ASSERT_NE(hwnd, nullptr);
    HMENU sys = GetSystemMenu(hwnd, FALSE);
    ASSERT_NE(sys, nullptr);
    ASSERT_TRUE(InsertMenuA(sys, 0, MF_BYPOSITION | MF_STRING, 0xE001, "動作設定"));
    ASSERT_TRUE(InsertMenuA(sys, 1, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr));
    DrawMenuBar(hwnd);
    QMenu* menu = OpenSystemMenu(hwnd, GetParam().open);
    ASSERT_NE(menu, nullptr) << GetParam().name << " did not open the system menu";
    ASSERT_FALSE(menu->actions().isEmpty());
    QAction* item = menu->actions().front();
    EXPECT_EQ(item->text(), QString::fromUtf8("動作設定"));
    EXPECT_TRUE(menu->actions().at(1)->isSeparator());

    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    auto chosen = [&] {
        for (const Recorded& r : Log())
            if (r.hwnd == hwnd && r.msg == WM_SYSCOMMAND && r.wParam == 0xE001) return true;
        return false;
    };
    EXPECT_TRUE(PumpUntil(chosen));
    EXPECT_EQ(layer::qt::CurrentQtBackend()->systemMenu(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Openers, SystemMenuTest,
    ::testing::Values(MenuOpener{"F10", [](QWidget* w) { QTest::keyClick(w, Qt::Key_F10); }},
                      MenuOpener{"Shift+F10", [](QWidget* w) { QTest::keyClick(w, Qt::Key_F10, Qt::ShiftModifier); }},
                      MenuOpener{"Alt+Space", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Space, Qt::AltModifier); }},
                      MenuOpener{"Menu key",
                                 [](QWidget* w) {
                                     QContextMenuEvent e(QContextMenuEvent::Keyboard, QPoint(0, 0),
                                                         w->mapToGlobal(QPoint(0, 0)));
                                     QApplication::sendEvent(w, &e);
                                 }},
                      MenuOpener{"middle click",
                                 [](QWidget* w) { QTest::mouseClick(w, Qt::MiddleButton, {}, QPoint(30, 30)); }}),
    [](const ::testing::TestParamInfo<MenuOpener>& info) {
        std::string n;
        for (const char* p = info.param.name; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
        return n;
    });

// Where the highlight starts, as under Wine: Alt+Space (and the other
// keyboard ways in) on the first item, F10's menu-bar mode and a click on
// none, so that Down x n, Return chooses item n after F10 and item n + 1
// after Alt+Space, and F10, Return, Return the first item.
struct MenuKeysCase {
    const char* name;
    std::function<void(QWidget*)> open;
    std::vector<Qt::Key> keys;
    WPARAM chosen;  // 0: nothing chosen, the menu still open
};

class SystemMenuKeysTest : public QtBackendTest, public ::testing::WithParamInterface<MenuKeysCase> {};

TEST_P(SystemMenuKeysTest, TheHighlightStartsWhereThePlatformStartsIt) {
    HWND hwnd = make(240, 100);
    ASSERT_NE(hwnd, nullptr);
    HMENU sys = GetSystemMenu(hwnd, FALSE);
    for (UINT i = 0; i < 3; ++i)
        ASSERT_TRUE(InsertMenuA(sys, i, MF_BYPOSITION | MF_STRING, 0xE000 + i, ("item " + std::to_string(i)).c_str()));
    QMenu* menu = OpenSystemMenu(hwnd, GetParam().open);
    ASSERT_NE(menu, nullptr);
    for (Qt::Key k : GetParam().keys) {
        if (!(menu = layer::qt::CurrentQtBackend()->systemMenu())) break;
        QTest::keyClick(menu, k);
    }
    auto chosen = [&]() -> WPARAM {
        for (const Recorded& r : Log())
            if (r.hwnd == hwnd && r.msg == WM_SYSCOMMAND && (r.wParam & 0xFFF0) != SC_KEYMENU) return r.wParam;
        return 0;
    };
    if (GetParam().chosen) {
        EXPECT_TRUE(PumpUntil([&] { return chosen() != 0; }));
        EXPECT_EQ(chosen(), GetParam().chosen);
    } else {
        PumpUntil([] { return true; });
        EXPECT_EQ(chosen(), 0u);
        ASSERT_NE(menu = layer::qt::CurrentQtBackend()->systemMenu(), nullptr);
        EXPECT_EQ(menu->activeAction(), nullptr);
        menu->close();
    }
}

namespace {
void OpenByAltSpace(QWidget* w) { QTest::keyClick(w, Qt::Key_Space, Qt::AltModifier); }
void OpenByF10(QWidget* w) { QTest::keyClick(w, Qt::Key_F10); }
void OpenByShiftF10(QWidget* w) { QTest::keyClick(w, Qt::Key_F10, Qt::ShiftModifier); }
void OpenByMenuKey(QWidget* w) {
    QContextMenuEvent e(QContextMenuEvent::Keyboard, QPoint(0, 0), w->mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(w, &e);
}
void OpenByMiddleClick(QWidget* w) { QTest::mouseClick(w, Qt::MiddleButton, {}, QPoint(30, 30)); }
}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Openers, SystemMenuKeysTest,
    ::testing::Values(
        MenuKeysCase{"AltSpaceReturn", OpenByAltSpace, {Qt::Key_Return}, 0xE000},
        MenuKeysCase{"AltSpaceDownDownReturn", OpenByAltSpace, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, 0xE002},
        MenuKeysCase{"F10DownReturn", OpenByF10, {Qt::Key_Down, Qt::Key_Return}, 0xE000},
        MenuKeysCase{"F10DownDownReturn", OpenByF10, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, 0xE001},
        MenuKeysCase{"F10ReturnReturn", OpenByF10, {Qt::Key_Return, Qt::Key_Return}, 0xE000},
        MenuKeysCase{"F10Alone", OpenByF10, {}, 0},
        MenuKeysCase{"ShiftF10Return", OpenByShiftF10, {Qt::Key_Return}, 0xE000},
        MenuKeysCase{"MenuKeyDownReturn", OpenByMenuKey, {Qt::Key_Down, Qt::Key_Return}, 0xE001},
        MenuKeysCase{"MiddleClickAlone", OpenByMiddleClick, {}, 0}),
    [](const ::testing::TestParamInfo<MenuKeysCase>& info) { return std::string(info.param.name); });

TEST_F(QtBackendTest, EscapeClosesTheMenuWithoutACommand) {
    HWND hwnd = make(120, 80);
    ASSERT_NE(hwnd, nullptr);
    QWidget* w = layer::qt::WidgetFor(hwnd);
    QTest::keyClick(w, Qt::Key_F10);
    QMenu* menu = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (menu = layer::qt::CurrentQtBackend()->systemMenu()) != nullptr; }));
    QTest::keyClick(menu, Qt::Key_Escape);
    ASSERT_TRUE(PumpUntil([&] { return layer::qt::CurrentQtBackend()->systemMenu() == nullptr; }));
    PumpUntil([] { return true; });
    for (const Recorded& r : Log()) {
        if (r.hwnd == hwnd && r.msg == WM_SYSCOMMAND) {
            EXPECT_EQ(r.wParam & 0xFFF0, WPARAM(SC_KEYMENU));
        }
    }
}

TEST_F(QtBackendTest, KeysTypedRightAfterF10ChooseInTheMenu) {
    // F10, Down, Return typed at once: the last two reach the window before
    // the menu exists, and must still choose the first item.
    HWND hwnd = make(240, 100);
    ASSERT_NE(hwnd, nullptr);
    HMENU sys = GetSystemMenu(hwnd, FALSE);
    ASSERT_TRUE(InsertMenuA(sys, 0, MF_BYPOSITION | MF_STRING, 0xE000, "Quolbrix について"));
    ASSERT_TRUE(InsertMenuA(sys, 1, MF_BYPOSITION | MF_STRING, 0xE001, "動作設定"));
    QWidget* w = layer::qt::WidgetFor(hwnd);
    ASSERT_NE(w, nullptr);
    QTest::keyClick(w, Qt::Key_F10);
    QTest::keyClick(w, Qt::Key_Down);
    QTest::keyClick(w, Qt::Key_Return);
    auto chosen = [&] {
        for (const Recorded& r : Log())
            if (r.hwnd == hwnd && r.msg == WM_SYSCOMMAND && r.wParam == 0xE000) return true;
        return false;
    };
    EXPECT_TRUE(PumpUntil(chosen));
    EXPECT_EQ(layer::qt::CurrentQtBackend()->systemMenu(), nullptr);
    for (const Recorded& r : Log())
        EXPECT_FALSE(r.msg == WM_KEYDOWN && r.wParam == VK_DOWN) << "Down reached the window";
}

TEST_F(QtBackendTest, HoverTellsHowToOpenTheMenu) {
    HWND main = make(200, 100);
    ASSERT_NE(main, nullptr);
    QWidget* w = layer::qt::WidgetFor(main);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->toolTip().contains(QStringLiteral("F10"))) << w->toolTip().toStdString();
    EXPECT_TRUE(w->toolTip().contains(QString::fromUtf8("メニュー"))) << w->toolTip().toStdString();
    HWND plain = make(200, 100, "枠だけ", WS_POPUP | WS_CAPTION);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(layer::qt::WidgetFor(plain)->toolTip().isEmpty());
}

TEST_F(QtBackendTest, TrayClickRestoresAMinimisedWindow) {
    HWND hwnd = make(200, 100);
    ASSERT_NE(hwnd, nullptr);
    ShowWindow(hwnd, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(hwnd));
    layer::qt::CurrentQtBackend()->restoreFromTray();
    EXPECT_TRUE(PumpUntil([&] { return !IsIconic(hwnd); }));
    EXPECT_EQ(GetActiveWindow(), hwnd);
    EXPECT_TRUE(IsWindowVisible(hwnd));
}

// The tray icon is made once the loop runs (not before the first frame) and
// stands for the main window: its title is the tooltip, and follows it.
TEST_F(QtBackendTest, TrayStandsForTheMainWindowOnceTheLoopRuns) {
    HWND hwnd = make(200, 100, "トレイ窓");
    ASSERT_NE(hwnd, nullptr);
    layer::qt::QtBackend* b = layer::qt::CurrentQtBackend();
    ASSERT_TRUE(PumpUntil([&] { return b->trayIcon() != nullptr; }));
    EXPECT_TRUE(b->trayIcon()->isVisible());
    EXPECT_EQ(b->trayIcon()->toolTip(), QString::fromUtf8("トレイ窓"));
    SetWindowTextA(hwnd, "新しい題");
    EXPECT_TRUE(PumpUntil([&] { return b->trayIcon()->toolTip() == QString::fromUtf8("新しい題"); }));
}

// With no tray, neither the icon nor its menu is made, also not for later
// windows or titles; once a tray is there (the platform says so) the icon
// is made with its menu, standing for the main window.
TEST_F(QtBackendTest, TrayIconWaitsForATray) {
    layer::qt::QtBackend* b = layer::qt::CurrentQtBackend();
    ASSERT_NE(b, nullptr);
    bool trayThere = false;
    int asked = 0;
    b->setTrayCheck([&] {
        ++asked;
        return trayThere;
    });
    ASSERT_EQ(b->trayIcon(), nullptr);  // the earlier tests' windows are gone
    HWND hwnd = make(200, 100, "待つ窓");
    ASSERT_NE(hwnd, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return asked > 0; }));
    HWND other = make(120, 80, "二つ目");
    ASSERT_NE(other, nullptr);
    SetWindowTextA(hwnd, "新しい題");
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(b->trayIcon(), nullptr);
    EXPECT_EQ(b->trayMenu(), nullptr);
    trayThere = true;
    HWND third = make(120, 80, "三つ目");  // any later look finds it
    ASSERT_NE(third, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return b->trayIcon() != nullptr; }));
    EXPECT_TRUE(b->trayIcon()->isVisible());
    EXPECT_EQ(b->trayIcon()->toolTip(), QString::fromUtf8("新しい題"));
    ASSERT_NE(b->trayMenu(), nullptr);
    EXPECT_EQ(b->trayIcon()->contextMenu(), b->trayMenu());
    b->setTrayCheck([] { return true; });
}

TEST_F(QtBackendTest, WindowIconCarriesEveryInstalledSize) {
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::red);
    QIcon icon = layer::qt::WindowIconFrom(img);
    QList<QSize> sizes = icon.availableSizes();
    for (int side : layer::qt::kWindowIconSizes) EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
}

// The icon's enlargements are made without Qt's painter: the pixels must
// be those of Qt's fast scaling, whole and fractional factors alike.
TEST_F(QtBackendTest, NearestScalingMatchesQtsFastScaling) {
    struct Case {
        int srcW, srcH, w, h;
    } cases[] = {{32, 32, 48, 48},   {32, 32, 64, 64},   {32, 32, 128, 128}, {32, 32, 256, 256},
                 {16, 16, 48, 48},   {24, 24, 256, 256}, {48, 48, 64, 64},   {32, 20, 48, 48},
                 {20, 32, 256, 256}, {32, 32, 40, 24},   {7, 5, 33, 17}};
    uint32_t seed = 12345;
    for (const Case& c : cases) {
        QImage src(c.srcW, c.srcH, QImage::Format_ARGB32);
        for (int y = 0; y < c.srcH; ++y)
            for (int x = 0; x < c.srcW; ++x) {
                seed = seed * 1103515245u + 12345u;
                src.setPixel(x, y, 0xff000000u | (seed >> 8));
            }
        const QImage want =
            src.scaled(c.w, c.h, Qt::IgnoreAspectRatio, Qt::FastTransformation).convertToFormat(QImage::Format_ARGB32);
        const QImage got = layer::qt::ScaledByNearest(src, c.w, c.h);
        EXPECT_EQ(got.format(), QImage::Format_ARGB32);
        EXPECT_TRUE(got == want) << c.srcW << "x" << c.srcH << " to " << c.w << "x" << c.h;
    }
}

// The window icon makes its pictures when asked for; whatever is asked of
// it (sizes it has or not, every mode and state, painted, at a device
// pixel ratio of 1 and 2) it answers as the icon holding all the pictures,
// for an opaque picture and a translucent one.
TEST_F(QtBackendTest, WindowIconAnswersAsTheIconHoldingItsPictures) {
    for (const bool translucent : {false, true})
        for (int upTo : {32, 256}) {
            QImage img(32, 32, QImage::Format_ARGB32);
            uint32_t seed = 777;
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) {
                    seed = seed * 1103515245u + 12345u;
                    const uint32_t alpha = translucent ? (seed & 0xffu) << 24 : 0xff000000u;
                    img.setPixel(x, y, alpha | (seed >> 8));
                }
            const QIcon lazy = layer::qt::WindowIconFrom(img, upTo);
            const QIcon held = layer::qt::WindowIconWithPictures(img, upTo);
            ASSERT_FALSE(lazy.isNull());
            for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected})
                for (QIcon::State state : {QIcon::Off, QIcon::On}) {
                    EXPECT_EQ(lazy.availableSizes(mode, state), held.availableSizes(mode, state)) << mode << state;
                    for (int side : {1, 15, 16, 22, 24, 32, 33, 40, 48, 64, 100, 128, 200, 256, 300}) {
                        const QSize size(side, side);
                        EXPECT_EQ(lazy.actualSize(size, mode, state), held.actualSize(size, mode, state)) << side;
                        EXPECT_EQ(lazy.actualSize(QSize(side, side / 2 + 1), mode, state),
                                  held.actualSize(QSize(side, side / 2 + 1), mode, state))
                            << side;
                        for (qreal dpr : {1.0, 2.0}) {
                            const QPixmap a = lazy.pixmap(size, dpr, mode, state),
                                          b = held.pixmap(size, dpr, mode, state);
                            EXPECT_EQ(a.size(), b.size()) << side << " " << dpr;
                            EXPECT_EQ(a.devicePixelRatio(), b.devicePixelRatio()) << side << " " << dpr;
                            EXPECT_TRUE(a.toImage().convertToFormat(QImage::Format_ARGB32) ==
                                        b.toImage().convertToFormat(QImage::Format_ARGB32))
                                << "translucent " << translucent << " upTo " << upTo << " mode " << mode << " state "
                                << state << " side " << side << " dpr " << dpr;
                        }
                    }
                    for (const QRect& r : {QRect(0, 0, 22, 22), QRect(3, 5, 40, 30), QRect(0, 0, 64, 64)}) {
                        QImage canvasA(80, 80, QImage::Format_ARGB32), canvasB(80, 80, QImage::Format_ARGB32);
                        canvasA.fill(Qt::transparent);
                        canvasB.fill(Qt::transparent);
                        {
                            QPainter pa(&canvasA), pb(&canvasB);
                            lazy.paint(&pa, r, Qt::AlignCenter, mode, state);
                            held.paint(&pb, r, Qt::AlignCenter, mode, state);
                        }
                        EXPECT_TRUE(canvasA == canvasB) << mode << " " << state << " " << r.width();
                    }
                }
        }
    EXPECT_TRUE(layer::qt::WindowIconFrom(QImage()).isNull());
}

// A window of a class with a 32 x 32 icon has every installed size from
// the start (before its first map), enlarged by whole blocks, and the tray
// then carries them too.
TEST_F(QtBackendTest, WindowIconHasEverySizeFromTheStart) {
    layer::Image pic;
    pic.width = pic.height = 32;
    pic.pixels.resize(32 * 32);
    for (size_t i = 0; i < pic.pixels.size(); ++i) pic.pixels[i] = i % 3 ? 0x00ff00u : 0x0000ffu;
    layer::RegisterIcon("sized_icon", pic);
    WNDCLASSA wc{};
    wc.lpfnWndProc = layer::testing::RecordingProc;
    wc.hInstance = layer::qt::InstanceHandle();
    wc.hIcon = LoadIconA(wc.hInstance, "sized_icon");
    ASSERT_NE(wc.hIcon, nullptr);
    wc.lpszClassName = "IconSizesClass";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND hwnd = CreateWindowExA(0, "IconSizesClass", "アイコン窓", WS_OVERLAPPEDWINDOW, 10, 10, 200, 150, nullptr,
                                nullptr, wc.hInstance, nullptr);
    ASSERT_NE(hwnd, nullptr);
    windows_.push_back(hwnd);
    QWidget* w = layer::qt::WidgetFor(hwnd);
    ASSERT_NE(w, nullptr);
    const QList<QSize> first = w->windowIcon().availableSizes();
    for (int side : layer::qt::kWindowIconSizes) EXPECT_TRUE(first.contains(QSize(side, side))) << side;
    EXPECT_EQ(w->windowIcon().pixmap(QSize(32, 32)).toImage().pixel(1, 0) & 0xFFFFFF, 0x00ff00u);
    const QImage big = w->windowIcon().pixmap(QSize(256, 256)).toImage();
    EXPECT_EQ(big.pixel(7, 0) & 0xFFFFFF, 0x0000ffu);  // source pixel 0
    EXPECT_EQ(big.pixel(8, 0) & 0xFFFFFF, 0x00ff00u);  // source pixel 1
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    layer::qt::QtBackend* b = layer::qt::CurrentQtBackend();
    ASSERT_TRUE(PumpUntil([&] { return b->trayIcon() != nullptr; }));
    ASSERT_EQ(b->mainWindow(), hwnd);
    QList<QSize> tray = b->trayIcon()->icon().availableSizes();
    for (int side : layer::qt::kWindowIconSizes) EXPECT_TRUE(tray.contains(QSize(side, side))) << side;
    DestroyWindow(hwnd);
    UnregisterClassA("IconSizesClass", wc.hInstance);
}

// The tray can open the menu of a window whose modal dialog is running; its
// items must not reach the disabled window.
TEST_F(QtBackendTest, DisabledWindowsMenuOffersNoCommands) {
    HWND hwnd = make(120, 80);
    ASSERT_NE(hwnd, nullptr);
    EnableWindow(hwnd, FALSE);
    layer::CurrentBackend()->popupSystemMenu(hwnd, POINT{0, 0}, layer::MenuOpening::Keyboard);
    QMenu* menu = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (menu = layer::qt::CurrentQtBackend()->systemMenu()) != nullptr; }));
    ASSERT_FALSE(menu->actions().isEmpty());
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
        a->trigger();
    }
    PumpUntil([] { return true; });
    for (const Recorded& r : Log()) EXPECT_FALSE(r.hwnd == hwnd && r.msg == WM_SYSCOMMAND);
    menu->close();
}

TEST_F(QtBackendTest, KeysArriveAsVirtualKeys) {
    HWND hwnd = make(120, 80);
    ASSERT_NE(hwnd, nullptr);
    QWidget* w = layer::qt::WidgetFor(hwnd);
    struct Case {
        Qt::Key key;
        UINT vk;
    } cases[] = {
        {Qt::Key_Escape, VK_ESCAPE}, {Qt::Key_Return, VK_RETURN}, {Qt::Key_Tab, VK_TAB},   {Qt::Key_Left, VK_LEFT},
        {Qt::Key_Up, VK_UP},         {Qt::Key_Right, VK_RIGHT},   {Qt::Key_Down, VK_DOWN}, {Qt::Key_A, 'A'}};
    for (const Case& c : cases) {
        Log().clear();
        QTest::keyClick(w, c.key);
        EXPECT_TRUE(PumpUntil([&] {
            for (const Recorded& r : Log())
                if (r.hwnd == hwnd && r.msg == WM_KEYDOWN && r.wParam == c.vk) return true;
            return false;
        })) << "key "
            << c.vk;
    }
}

class HideCounter : public QObject {
public:
    int hides = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Hide) ++hides;
        return false;
    }
};

TEST_F(QtBackendTest, EqualLimitsGiveAFixedSizeWithoutMaximiseButton) {
    RECT r{0, 0, 300, 200};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    WindowLimits() = Limits{r.right - r.left, r.bottom - r.top, r.right - r.left, r.bottom - r.top};
    HWND hwnd = make(300, 200);
    ASSERT_NE(hwnd, nullptr);
    HMENU sys = GetSystemMenu(hwnd, FALSE);
    DeleteMenu(sys, SC_MAXIMIZE, MF_BYCOMMAND);
    DrawMenuBar(hwnd);
    QWidget* w = layer::qt::WidgetFor(hwnd);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->minimumSize(), QSize(300, 200));
    EXPECT_EQ(w->maximumSize(), QSize(300, 200));
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w->isVisible());
}

TEST_F(QtBackendTest, LimitsBoundUserResizingInClientPixels) {
    RECT nc{0, 0, 0, 0};
    AdjustWindowRect(&nc, WS_OVERLAPPEDWINDOW, FALSE);
    int ncw = nc.right - nc.left, nch = nc.bottom - nc.top;
    WindowLimits() = Limits{128 + ncw, 80 + nch, 640 + ncw, 400 + nch};
    HWND hwnd = make(300, 200);
    ASSERT_NE(hwnd, nullptr);
    QWidget* w = layer::qt::WidgetFor(hwnd);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->minimumSize(), QSize(128, 80));
    EXPECT_EQ(w->maximumSize(), QSize(640, 400));
    EXPECT_TRUE(w->windowFlags() & Qt::WindowMaximizeButtonHint);

    // The user (through the window manager) makes it larger: the core
    // follows, and sees the new client size.
    w->resize(500, 300);
    ASSERT_TRUE(PumpUntil([&] {
        RECT c{};
        GetClientRect(hwnd, &c);
        return c.right == 500 && c.bottom == 300;
    }));
    EXPECT_TRUE(SameAsSurface(hwnd, Grab(w)));

    // Without a maximise item in the system menu the frame offers none,
    // told to the window on the screen: hidden and shown again, it would be
    // framed anew by the window manager and pass through other places.
    HideCounter hides;
    w->installEventFilter(&hides);
    const QPoint at = w->pos();
    DeleteMenu(GetSystemMenu(hwnd, FALSE), SC_MAXIMIZE, MF_BYCOMMAND);
    DrawMenuBar(hwnd);
    PumpUntil([] { return true; });
    w->removeEventFilter(&hides);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    ASSERT_NE(w->windowHandle(), nullptr);
    EXPECT_FALSE(w->windowHandle()->flags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(hides.hides, 0);
    EXPECT_EQ(w->pos(), at);
}

TEST_F(QtBackendTest, CoreSizeChangeResizesTheWidget) {
    HWND hwnd = make(200, 100);
    ASSERT_NE(hwnd, nullptr);
    RECT r{0, 0, 213, 133};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    SetWindowPos(hwnd, HWND_TOP, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE);
    QWidget* w = layer::qt::WidgetFor(hwnd);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->size(), QSize(213, 133));
    PumpUntil([] { return true; });
    RECT c{};
    GetClientRect(hwnd, &c);
    EXPECT_EQ(c.right, 213);
    EXPECT_EQ(c.bottom, 133);
}

TEST_F(QtBackendTest, MinimisingByTheWindowManagerKeepsTheWindowIconic) {
    HWND hwnd = make(100, 60);
    ASSERT_NE(hwnd, nullptr);
    QWidget* w = layer::qt::WidgetFor(hwnd);
    w->showMinimized();
    ASSERT_TRUE(PumpUntil([&] { return IsIconic(hwnd) != FALSE; }));
    w->showNormal();
    ASSERT_TRUE(PumpUntil([&] { return IsIconic(hwnd) == FALSE; }));
}

TEST_F(QtBackendTest, SizeSetWhileMinimisedAppliesOnRestore) {
    HWND hwnd = make(200, 100);
    ASSERT_NE(hwnd, nullptr);
    QWidget* w = layer::qt::WidgetFor(hwnd);
    ShowWindow(hwnd, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(hwnd));
    EXPECT_TRUE(w->isMinimized());
    RECT r{0, 0, 320, 180};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    SetWindowPos(hwnd, HWND_TOP, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE);
    ShowWindow(hwnd, SW_RESTORE);
    EXPECT_FALSE(w->isMinimized());
    RECT c{};
    GetClientRect(hwnd, &c);
    EXPECT_EQ(w->size(), QSize(c.right, c.bottom));
}

TEST_F(QtBackendTest, CloseButtonSendsWmCloseAndTheCoreDestroysTheWindow) {
    HWND hwnd = make(100, 60);
    ASSERT_NE(hwnd, nullptr);
    QWidget* w = layer::qt::WidgetFor(hwnd);
    w->close();  // what the frame's close button does
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
    EXPECT_NE(Find(hwnd, WM_CLOSE), nullptr);
    EXPECT_NE(Find(hwnd, WM_DESTROY), nullptr);
    EXPECT_EQ(layer::qt::WidgetFor(hwnd), nullptr);
}

class DestroyOnPress : public QObject {
public:
    explicit DestroyOnPress(HWND h) : hwnd(h) {}
    HWND hwnd;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress && IsWindow(hwnd)) DestroyWindow(hwnd);
        return false;
    }
};

TEST_F(QtBackendTest, DestroyingAWindowWhileItsWidgetHandlesAnEventIsSafe) {
    // As a dialog control's handler ending its dialog would: the window goes
    // while Qt is still delivering the press to its widget.
    HWND hwnd = make(80, 60);
    ASSERT_NE(hwnd, nullptr);
    QPointer<QWidget> w = layer::qt::WidgetFor(hwnd);
    ASSERT_TRUE(w);
    DestroyOnPress filter(hwnd);
    w->installEventFilter(&filter);
    QTest::mousePress(w.data(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(layer::qt::WidgetFor(hwnd), nullptr);
    if (w) {
        EXPECT_FALSE(w->isVisible());
        QTest::mouseRelease(w.data(), Qt::LeftButton, {}, QPoint(5, 5));  // reaches no core window
    }
    EXPECT_TRUE(PumpUntil([&] { return w.isNull(); }));
}

// Posts the deletion of an object when an event reaches it, as a menu that
// closes on an event delivered inside the handler of its chosen item does.
class DeleteLaterOnEvent : public QObject {
public:
    QPointer<QObject> target;
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User) return QObject::event(e);
        if (target) target->deleteLater();
        return true;
    }
};

// A handler of Qt's that draws into a core window, as a menu item that
// scrolls a colour dialog's bar does: an event on the way posts the
// deletion of the object the handler still uses.
class DrawInHandler : public QObject {
public:
    HWND hwnd = nullptr;
    DeleteLaterOnEvent* deleter = nullptr;
    bool aliveAfterDraw = false;
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User) return QObject::event(e);
        QEvent inner(QEvent::User);
        QCoreApplication::sendEvent(deleter, &inner);
        HDC dc = GetDC(hwnd);
        RECT r{0, 0, 20, 20};
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        ReleaseDC(hwnd, dc);
        aliveAfterDraw = !deleter->target.isNull();
        return true;
    }
};

TEST_F(QtBackendTest, DrawingRightAfterAShowDeletesNothingUnderARunningHandler) {
    // Right after a show each drawing takes in the window system's events
    // first: that must not run the deletions the handler's caller defers.
    HWND hwnd = make(80, 60);
    ASSERT_NE(hwnd, nullptr);
    DeleteLaterOnEvent deleter;
    deleter.target = new QObject();
    DrawInHandler handler;
    handler.hwnd = hwnd;
    handler.deleter = &deleter;
    QEvent e(QEvent::User);
    QCoreApplication::sendEvent(&handler, &e);
    EXPECT_TRUE(handler.aliveAfterDraw);
    // And it goes once the handler is done.
    EXPECT_TRUE(PumpUntil([&] { return deleter.target.isNull(); }));
}

TEST_F(QtBackendTest, OwnedWindowStaysUsableWhileItsOwnerIsDisabled) {
    // What a modal dialog does to the window that owns it.
    HWND owner = make(200, 120, "owner");
    ASSERT_NE(owner, nullptr);
    RegisterTestClass();
    HWND owned = CreateWindowExA(0, kClassName, "owned", WS_POPUP | WS_CAPTION | WS_SYSMENU, 30, 30, 160, 100, owner,
                                 nullptr, layer::qt::InstanceHandle(), nullptr);
    ASSERT_NE(owned, nullptr);
    windows_.insert(windows_.begin(), owned);
    ShowWindow(owned, SW_SHOWNORMAL);
    EnableWindow(owner, FALSE);
    QWidget* ow = layer::qt::WidgetFor(owner);
    QWidget* dw = layer::qt::WidgetFor(owned);
    ASSERT_TRUE(ow && dw);
    EXPECT_FALSE(ow->isEnabled());
    EXPECT_TRUE(dw->isEnabled());
    PumpUntil([&] { return dw->windowHandle() && dw->windowHandle()->isExposed(); });
    Log().clear();
    QTest::mouseClick(dw, Qt::LeftButton, {}, QPoint(12, 13));
    EXPECT_TRUE(PumpUntil([&] { return Find(owned, WM_LBUTTONDOWN) != nullptr; }));
    EnableWindow(owner, TRUE);
    EXPECT_TRUE(ow->isEnabled());
    // The owner goes first: the owned window keeps a widget of its own.
    DestroyWindow(owner);
    PumpUntil([] { return true; });
    if (IsWindow(owned)) {
        ASSERT_NE(layer::qt::WidgetFor(owned), nullptr);
        EXPECT_TRUE(layer::qt::WidgetFor(owned)->isEnabled());
    }
}

TEST_F(QtBackendTest, ActivationReachesTheCore) {
    HWND a = make(100, 60, "A");
    HWND b = make(100, 60, "B");
    ASSERT_TRUE(a && b);
    layer::qt::WidgetFor(a)->activateWindow();
    EXPECT_TRUE(PumpUntil([&] { return GetActiveWindow() == a; }));
    layer::qt::WidgetFor(b)->activateWindow();
    EXPECT_TRUE(PumpUntil([&] { return GetActiveWindow() == b; }));
}

TEST_F(QtBackendTest, WaitReturnsOnWake) {
    layer::Backend* backend = layer::CurrentBackend();
    ASSERT_NE(backend, nullptr);
    backend->wait(0);  // forget an earlier wake()
    bool fired = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        fired = true;
        backend->wake();
    });
    timer.start(20);
    backend->wait(-1);  // without wake() this would never return
    EXPECT_TRUE(fired);
}

TEST_F(QtBackendTest, TimeoutEndsAWait) {
    layer::Backend* backend = layer::CurrentBackend();
    ASSERT_NE(backend, nullptr);
    backend->wait(15);  // returns by itself: no assertion on how long it took
    SUCCEED();
}

// A wait ends at its time, never before: also one that ends inside
// another, which then ends at its own time. With Qt's glib dispatcher the
// end comes from a source of the backend's own, with another dispatcher
// (QT_NO_GLIB=1) from a timer.
TEST_F(QtBackendTest, WaitsEndAtTheirTimeAlsoNested) {
    layer::Backend* backend = layer::CurrentBackend();
    ASSERT_NE(backend, nullptr);
    backend->wait(0);  // forget an earlier wake()
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    for (int t : {1, 10, 25}) {
        const Clock::time_point start = Clock::now();
        backend->wait(t);
        EXPECT_GE(ms(Clock::now() - start), t) << "a wait of " << t << " ms";
    }
    // An inner wait of innerMs starting 5 ms into an outer one of outerMs:
    // how long each took.
    auto nested = [&](int innerMs, int outerMs) {
        Clock::duration inner{};
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            const Clock::time_point start = Clock::now();
            backend->wait(innerMs);
            inner = Clock::now() - start;
        });
        timer.start(5);
        const Clock::time_point start = Clock::now();
        backend->wait(outerMs);
        return std::make_pair(ms(inner), ms(Clock::now() - start));
    };
    // The inner one ends past the outer one's end.
    auto [inner, outer] = nested(30, 20);
    EXPECT_GE(inner, 30);
    EXPECT_GE(outer, 35) << "the outer wait ended inside the inner one or before it";
    // The other way round: an inner wait far shorter than what is left of
    // the outer one ends at its own time, not at the outer one's, and the
    // outer one then still waits for its end.
    std::tie(inner, outer) = nested(5, 300);
    EXPECT_GE(inner, 5);
    EXPECT_LT(inner, 200) << "the inner wait ran on to the outer one's end";
    EXPECT_GE(outer, 300);
}

// ---------------------------------------------------------------- message boxes

TEST_F(QtBackendTest, MessageBoxKeepsTimersTickingAndAnswersOk) {
    HWND hwnd = make(100, 60);
    ASSERT_NE(hwnd, nullptr);
    ASSERT_NE(SetTimer(hwnd, 7, 10, nullptr), 0u);
    auto ticks = [&] {
        int n = 0;
        for (const Recorded& r : Log())
            if (r.hwnd == hwnd && r.msg == WM_TIMER && r.wParam == 7) ++n;
        return n;
    };
    Log().clear();
    int ticksWhileOpen = -1;
    QString seenText, seenTitle;
    bool wasModal = false;
    QTimer poll;
    int polls = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QMessageBox* box = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(top); b && b->isVisible()) box = b;
        if (!box) return;
        // Press OK once the panel has ticked a few times behind the box
        // (or after a generous guard, so that a fault fails instead of hangs).
        if (ticks() < 3 && ++polls < 1000) return;
        ticksWhileOpen = ticks();
        seenText = box->text();
        seenTitle = box->windowTitle();
        wasModal = box->isModal();
        poll.stop();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    poll.start(10);
    int answer = MessageBoxA(nullptr, "起動に失敗しました", "Quolbrix", MB_OK);
    KillTimer(hwnd, 7);
    EXPECT_EQ(answer, IDOK);
    EXPECT_GE(ticksWhileOpen, 3);
    EXPECT_EQ(seenText, QString::fromUtf8("起動に失敗しました"));
    EXPECT_EQ(seenTitle, QStringLiteral("Quolbrix"));
    EXPECT_TRUE(wasModal);
}

struct BoxCase {
    UINT type;
    QMessageBox::StandardButton press;
    int answer;
};

class MessageBoxButtons : public QtBackendTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(MessageBoxButtons, ButtonPressedIsTheAnswer) {
    bool pressed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(top); b && b->isVisible() && !pressed) {
                QAbstractButton* button = b->button(GetParam().press);
                ASSERT_NE(button, nullptr);
                pressed = true;
                QTest::mouseClick(button, Qt::LeftButton);
            }
    });
    poll.start(10);
    EXPECT_EQ(MessageBoxA(nullptr, "質問 <b>not markup</b>", "Quolbrix", GetParam().type), GetParam().answer);
    EXPECT_TRUE(pressed);
}

INSTANTIATE_TEST_SUITE_P(Types, MessageBoxButtons,
                         ::testing::Values(BoxCase{MB_OKCANCEL, QMessageBox::Cancel, IDCANCEL},
                                           BoxCase{MB_OKCANCEL, QMessageBox::Ok, IDOK},
                                           BoxCase{MB_YESNO | MB_ICONQUESTION, QMessageBox::Yes, IDYES},
                                           BoxCase{MB_YESNO, QMessageBox::No, IDNO}));

TEST_F(QtBackendTest, MessageBoxShowsTextAsPlainText) {
    QString shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(top); b && b->isVisible()) {
                EXPECT_EQ(b->textFormat(), Qt::PlainText);
                shown = b->text();
                b->button(QMessageBox::Ok)->click();
            }
    });
    poll.start(10);
    MessageBoxA(nullptr, "C:\\<dir>\\a.wav", "LCDISP System", MB_OK);
    EXPECT_EQ(shown, QStringLiteral("C:\\<dir>\\a.wav"));
}

// ---------------------------------------------------------------- file chooser

TEST(FileFilters, PairsBecomeNameFilters) {
    struct Case {
        const char* list;
        size_t size;
        QStringList want;
    } cases[] = {
        {"サウンドファイル\0*.wav\0\0",
         sizeof("サウンドファイル\0*.wav\0\0"),
         {QString::fromUtf8("サウンドファイル (*.wav)")}},
        {"Sounds\0*.wav;*.WAV\0All\0*.*\0\0",
         sizeof("Sounds\0*.wav;*.WAV\0All\0*.*\0\0"),
         {"Sounds (*.wav *.WAV)", "All (*.*)"}},
        {"Lonely description\0\0", sizeof("Lonely description\0\0"), {}},
        {"\0", 2, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(layer::qt::NameFiltersFromList(c.list), c.want) << c.list;
    EXPECT_TRUE(layer::qt::NameFiltersFromList(nullptr).isEmpty());
}

class ChosenFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        file_ = dir_.filePath(QStringLiteral("効果音.wav"));
        std::ofstream(file_.toUtf8().constData()) << "RIFF";
    }
    QTemporaryDir dir_;
    QString file_;
};

TEST_F(ChosenFile, BufferSizeAndExistenceRules) {
    const size_t need = size_t(file_.toUtf8().size()) + 1;  // path and its zero
    struct Case {
        QString file;
        DWORD flags;
        DWORD maxFile;
        bool ok;
    } cases[] = {
        {file_, OFN_FILEMUSTEXIST, DWORD(need), true},
        {file_, OFN_FILEMUSTEXIST, DWORD(need - 1), false},
        {file_, 0, 0, false},
        {dir_.filePath("missing.wav"), OFN_FILEMUSTEXIST, 500, false},
        {dir_.filePath("missing.wav"), OFN_PATHMUSTEXIST, 500, true},
        {dir_.filePath("nodir/missing.wav"), OFN_PATHMUSTEXIST, 500, false},
        {dir_.filePath("nodir/missing.wav"), 0, 500, true},
    };
    for (const Case& c : cases) {
        OPENFILENAMEA ofn{};
        ofn.Flags = c.flags;
        ofn.nMaxFile = c.maxFile;
        std::string path;
        EXPECT_EQ(layer::qt::AcceptChosenFile(c.file, ofn, path), c.ok)
            << c.file.toStdString() << " flags " << c.flags << " size " << c.maxFile;
        if (c.ok) {
            EXPECT_EQ(path, c.file.toStdString());
            EXPECT_LE(path.size() + 1, c.maxFile);
        }
    }
}

TEST_F(ChosenFile, DialogHonoursFilterAndFillsTheBuffer) {
    char buffer[500] = "";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.lpstrFilter = "サウンドファイル\0*.wav\0\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = sizeof(buffer);
    QByteArray initialDir = dir_.path().toUtf8();
    ofn.lpstrInitialDir = initialDir.constData();
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;

    QStringList filters;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(top); d && d->isVisible()) {
                poll.stop();
                filters = d->nameFilters();
                d->selectFile(file_);
                QMetaObject::invokeMethod(d, "accept");
            }
    });
    poll.start(10);
    std::string path;
    bool ok = layer::FileChooser().chooseOpenFile(nullptr, ofn, path);
    EXPECT_TRUE(ok);
    EXPECT_EQ(path, file_.toStdString());
    EXPECT_EQ(filters, QStringList{QString::fromUtf8("サウンドファイル (*.wav)")});
}

TEST_F(ChosenFile, CancelledDialogFails) {
    char buffer[500] = "";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = sizeof(buffer);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(top); d && d->isVisible()) {
                poll.stop();
                d->reject();
            }
    });
    poll.start(10);
    std::string path = "untouched";
    EXPECT_FALSE(layer::FileChooser().chooseOpenFile(nullptr, ofn, path));
}

// ---------------------------------------------------------------- fonts

TEST(Fonts, JapaneseUiFaceMapsToIpaPGothic) {
    if (!QFontDatabase::families().contains(QStringLiteral("IPAPGothic")))
        GTEST_SKIP() << "IPAPGothic is not installed (fonts-ipafont-gothic)";
    QFont f(QString::fromUtf8("ＭＳ Ｐゴシック"), 9);
    EXPECT_EQ(QFontInfo(f).family(), QStringLiteral("IPAPGothic"));
    QFont dialog = layer::qt::DialogFont("ＭＳ Ｐゴシック", 9);
    EXPECT_EQ(QFontInfo(dialog).family(), QStringLiteral("IPAPGothic"));
    EXPECT_EQ(dialog.pointSize(), 9);
}

TEST(Fonts, SystemFaceIsTheDesktopDefault) {
    QFont f = layer::qt::DialogFont("System", 0);
    EXPECT_EQ(f.family(), QApplication::font().family());
}

TEST(Fonts, JapaneseTextRendersGlyphs) {
    if (!QFontDatabase::families().contains(QStringLiteral("IPAPGothic")))
        GTEST_SKIP() << "IPAPGothic is not installed (fonts-ipafont-gothic)";
    QFont f = layer::qt::DialogFont("System", 12);
    QImage img(200, 40, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(img.rect(), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8("効果音設定"));
    }
    int dark = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128) ++dark;
    EXPECT_GT(dark, 50);
    // The glyphs come from a font that has them, not from a box fallback.
    QFontMetrics fm(f);
    EXPECT_GT(fm.horizontalAdvance(QString::fromUtf8("効果音設定")), 40);
}

TEST(Start, CommandLineIsTheArgumentsJoined) {
    char a0[] = "quolbrix", a1[] = "-x", a2[] = "two words";
    char* argv[] = {a0, a1, a2, nullptr};
    EXPECT_EQ(layer::qt::JoinCommandLine(3, argv), "-x two words");
    EXPECT_EQ(layer::qt::JoinCommandLine(1, argv), "");
    EXPECT_NE(layer::qt::InstanceHandle(), nullptr);
    EXPECT_TRUE(layer::qt::Started());
}

}  // namespace
