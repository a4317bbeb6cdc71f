// SPDX-License-Identifier: MIT
// What the layer does where the window manager leaves it to the program:
// a main window kept inside the screens' work areas, and the system menu's
// keyboard move and resize done by the arrow keys (the offscreen platform
// has no window manager to take them). In layer_qt_tests, whose Qt side
// qt_backend_test.cpp starts.
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <string>
#include <vector>

#include "platform/core/backend.h"
#include "platform/qt/qt_backend.h"
#include "platform/qt/work_area.h"
#include "qt_test_support.h"
#include "testing/qt_messages.h"

using namespace qt_test;
using layer::qt::PlaceInside;

namespace {

TEST(PlaceInside, MovesTheShortestWayIntoAWorkArea) {
    const QRect screen(0, 0, 1600, 1000);
    const QRect docked(0, 30, 1600, 970);  // a top dock's struts
    const QRect right(1600, 0, 1024, 768);  // a smaller screen on its right
    struct Case {
        const char* what;
        QRect frame;
        std::vector<QRect> areas;
        QPoint want;
    } cases[] = {
        {"inside: stays", {37, 53, 648, 427}, {screen}, {37, 53}},
        {"off the right edge: to it, at its height", {2000, 200, 648, 427}, {screen}, {952, 200}},
        {"off the top-left corner: to it", {-700, -500, 648, 427}, {screen}, {0, 0}},
        {"under a top dock: below it", {0, 0, 648, 427}, {docked}, {0, 30}},
        {"partly below the bottom: up", {100, 800, 648, 427}, {screen}, {100, 573}},
        {"larger than the area: its top-left corner inside", {300, 300, 2000, 1200}, {screen}, {0, 0}},
        {"wider only: to the left edge, its height kept", {300, 300, 2000, 400}, {screen}, {0, 300}},
        {"taller only, under a dock: the title bar below it", {10, 5, 400, 1200}, {docked}, {10, 30}},
        {"on the second screen, off its right: there", {2700, 200, 648, 427}, {screen, right}, {1976, 200}},
        {"across both, nearer the second: into it", {1400, 100, 648, 427}, {screen, right}, {1600, 100}},
        {"below the smaller screen: up into it", {1700, 900, 648, 427}, {screen, right}, {1700, 341}},
        {"no work area: stays", {2000, 200, 648, 427}, {}, {2000, 200}},
        {"an empty area counts for nothing", {2000, 200, 648, 427}, {QRect(), screen}, {952, 200}},
    };
    for (const Case& c : cases) EXPECT_EQ(PlaceInside(c.frame, c.areas), c.want) << c.what;
}

class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log().clear();
        WindowLimits() = Limits{};
    }
    void TearDown() override {
        for (HWND h : windows_)
            if (IsWindow(h)) DestroyWindow(h);
        PumpUntil([] { return true; });
    }
    // A main window whose frame's top-left corner is at (x, y), shown and
    // exposed.
    HWND make(int x, int y, int w, int h) {
        RegisterTestClass();
        RECT r{0, 0, w, h};
        AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
        HWND hwnd = CreateWindowExA(0, kClassName, "置き場所", WS_OVERLAPPEDWINDOW, x, y, r.right - r.left,
                                    r.bottom - r.top, nullptr, nullptr, layer::qt::InstanceHandle(), nullptr);
        if (!hwnd) return nullptr;
        windows_.push_back(hwnd);
        ShowWindow(hwnd, SW_SHOWNORMAL);
        UpdateWindow(hwnd);
        if (QWidget* widget = layer::qt::WidgetFor(hwnd))
            PumpUntil([&] { return widget->windowHandle() && widget->windowHandle()->isExposed(); });
        return hwnd;
    }
    static QPoint CorePosition(HWND hwnd) {
        RECT r{};
        GetWindowRect(hwnd, &r);
        return {r.left, r.top};
    }
    static QSize CoreClientSize(HWND hwnd) {
        RECT c{};
        GetClientRect(hwnd, &c);
        return {c.right, c.bottom};
    }
    std::vector<HWND> windows_;
};

// A position saved on a larger screen comes back inside this one, the core
// hears where the frame went (a save stores that), and a later size change
// of the core's own does not take it back out.
TEST_F(WindowManagerTest, AWindowOffTheScreenIsShownInsideItsWorkArea) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* what;
        QPoint at;
    } cases[] = {{"off the right edge", {area.right() + 400, area.top() + 50}},
                 {"off the top-left corner", {area.left() - 700, area.top() - 500}}};
    for (const Case& c : cases) {
        HWND hwnd = make(c.at.x(), c.at.y(), 200, 100);
        ASSERT_NE(hwnd, nullptr);
        QWidget* w = layer::qt::WidgetFor(hwnd);
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->windowHandle(), nullptr);
        const auto frame = [&] { return w->windowHandle()->frameGeometry(); };
        ASSERT_TRUE(PumpUntil([&] { return area.contains(frame()) && CorePosition(hwnd) == frame().topLeft(); }))
            << c.what << ": frame " << frame().x() << ", " << frame().y() << " core " << CorePosition(hwnd).x() << ", "
            << CorePosition(hwnd).y();
        const QPoint shortest =
            c.at.x() > area.left() ? QPoint(area.right() + 1 - frame().width(), c.at.y()) : area.topLeft();
        EXPECT_EQ(frame().topLeft(), shortest) << c.what;
        EXPECT_NE(Find(hwnd, WM_MOVE), nullptr) << c.what;

        RECT r{};
        GetWindowRect(hwnd, &r);
        SetWindowPos(hwnd, HWND_TOP, 0, 0, r.right - r.left - 20, r.bottom - r.top - 10, SWP_NOMOVE);
        PumpUntil([] { return false; }, 100);
        EXPECT_TRUE(area.contains(frame())) << c.what << ": a size change moved it out again";
        EXPECT_EQ(CorePosition(hwnd), frame().topLeft()) << c.what;
        DestroyWindow(hwnd);
    }
}

TEST_F(WindowManagerTest, AWindowInsideStaysWhereTheCorePutIt) {
    HWND hwnd = make(37, 53, 200, 100);
    ASSERT_NE(hwnd, nullptr);
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(CorePosition(hwnd), QPoint(37, 53));
    EXPECT_EQ(layer::qt::WidgetFor(hwnd)->pos(), QPoint(37, 53));
}

// The arrow keys after 移動: 8 pixels a press (1 with Ctrl); Return ends it
// there, Escape goes back, a click ends it; keys after the end are the
// window's again.
TEST_F(WindowManagerTest, MoveByTheArrowKeysWhereNoWindowManagerTakesThem) {
    layer::testing::CaughtMessages said("quolbrix.wm.info=true");
    HWND hwnd = make(100, 100, 200, 100);
    ASSERT_NE(hwnd, nullptr);
    layer::qt::LayerWindow* w = layer::qt::CurrentQtBackend()->widgetFor(hwnd);
    ASSERT_NE(w, nullptr);
    struct Step {
        const char* what;
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
        QPoint moved;  // from where it began
    } steps[] = {
        {"Right Right Down, Return",
         {{Qt::Key_Right, {}}, {Qt::Key_Right, {}}, {Qt::Key_Down, {}}, {Qt::Key_Return, {}}},
         {16, 8}},
        {"Ctrl+Left Ctrl+Up Up, Enter",
         {{Qt::Key_Left, Qt::ControlModifier},
          {Qt::Key_Up, Qt::ControlModifier},
          {Qt::Key_Up, {}},
          {Qt::Key_Enter, {}}},
         {-1, -9}},
        {"Left Down, Escape", {{Qt::Key_Left, {}}, {Qt::Key_Down, {}}, {Qt::Key_Escape, {}}}, {0, 0}},
    };
    for (const Step& s : steps) {
        const QPoint from = CorePosition(hwnd);
        SendMessageA(hwnd, WM_SYSCOMMAND, SC_MOVE, 0);
        ASSERT_TRUE(w->movingByOwnKeys()) << s.what;
        for (const auto& [key, modifiers] : s.keys) QTest::keyClick(w, key, modifiers);
        EXPECT_TRUE(PumpUntil([&] { return CorePosition(hwnd) == from + s.moved; }))
            << s.what << ": at " << CorePosition(hwnd).x() << ", " << CorePosition(hwnd).y();
        EXPECT_FALSE(w->movingByOwnKeys()) << s.what;
    }
    EXPECT_FALSE(said.of("quolbrix.wm", "the arrow keys move the window here").empty()) << said.text();

    // Keys after the end, and the one that ended it, reach the window.
    Log().clear();
    const QPoint from = CorePosition(hwnd);
    QTest::keyClick(w, Qt::Key_Right);
    EXPECT_TRUE(PumpUntil([&] { return Find(hwnd, WM_KEYDOWN) != nullptr; }));
    EXPECT_EQ(CorePosition(hwnd), from);

    // A click ends it where it is, and is not the window's.
    SendMessageA(hwnd, WM_SYSCOMMAND, SC_MOVE, 0);
    QTest::keyClick(w, Qt::Key_Down);
    Log().clear();
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(w->movingByOwnKeys());
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(Find(hwnd, WM_LBUTTONDOWN), nullptr);
    EXPECT_EQ(CorePosition(hwnd), from + QPoint(0, 8));

    // Another key ends it too, and does what it does.
    SendMessageA(hwnd, WM_SYSCOMMAND, SC_MOVE, 0);
    Log().clear();
    QTest::keyClick(w, Qt::Key_A);
    EXPECT_FALSE(w->movingByOwnKeys());
    EXPECT_TRUE(PumpUntil([&] { return Find(hwnd, WM_KEYDOWN) != nullptr; }));
}

// The arrow keys after サイズ変更 move the right and bottom edges, within
// the window's limits.
TEST_F(WindowManagerTest, ResizeByTheArrowKeysKeepsTheLimits) {
    RECT nc{0, 0, 0, 0};
    AdjustWindowRect(&nc, WS_OVERLAPPEDWINDOW, FALSE);
    const int ncw = nc.right - nc.left, nch = nc.bottom - nc.top;
    WindowLimits() = Limits{150 + ncw, 90 + nch, 220 + ncw, 130 + nch};
    HWND hwnd = make(100, 100, 200, 100);
    ASSERT_NE(hwnd, nullptr);
    QWidget* w = layer::qt::WidgetFor(hwnd);
    ASSERT_NE(w, nullptr);
    const QPoint at = CorePosition(hwnd);
    SendMessageA(hwnd, WM_SYSCOMMAND, SC_SIZE, 0);
    for (Qt::Key k : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Down}) QTest::keyClick(w, k);
    EXPECT_TRUE(PumpUntil([&] { return CoreClientSize(hwnd) == QSize(216, 108); }))
        << CoreClientSize(hwnd).width() << " x " << CoreClientSize(hwnd).height();
    // Past the largest and the smallest size: held there.
    for (int i = 0; i < 5; ++i) QTest::keyClick(w, Qt::Key_Right);
    for (int i = 0; i < 5; ++i) QTest::keyClick(w, Qt::Key_Up);
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_TRUE(PumpUntil([&] { return CoreClientSize(hwnd) == QSize(220, 90); }))
        << CoreClientSize(hwnd).width() << " x " << CoreClientSize(hwnd).height();
    EXPECT_EQ(CorePosition(hwnd), at);
    // Escape gives the size back.
    SendMessageA(hwnd, WM_SYSCOMMAND, SC_SIZE, 0);
    QTest::keyClick(w, Qt::Key_Left);
    QTest::keyClick(w, Qt::Key_Down);
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_TRUE(PumpUntil([&] { return CoreClientSize(hwnd) == QSize(220, 90); }));
}

}  // namespace
