// SPDX-License-Identifier: MIT
// A program's reading of its window as the window's accessible (offscreen):
// the name follows the drawing, a new state at once and a new count at most
// once a second; dialogs and other windows keep Qt's own texts.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QElapsedTimer>
#include <QWidget>

#include <algorithm>

#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/accessible_reading.h"
#include "platform/qt/accessibility.h"
#include "platform/qt/tests/qt_test_support.h"

namespace {

// What the test's "program" shows in its window, changed by the tests.
struct Shown {
    HWND hwnd = nullptr;
    int count = 0;
    uint64_t state = 1;
    int reads = 0;
};
Shown& Now() {
    static Shown s;
    return s;
}

}  // namespace

extern "C" int LayerReadWindow(HWND hwnd, int withText, LayerReading* out) {
    if (hwnd != Now().hwnd || !out) return 0;
    out->state = Now().state;
    out->value = static_cast<uint64_t>(Now().count);
    if (withText) {
        ++Now().reads;
        snprintf(out->name, sizeof out->name, "残り %d秒", Now().count);
        snprintf(out->description, sizeof out->description, "状態 %llu", (unsigned long long)Now().state);
    }
    return 1;
}

namespace {

using namespace qt_test;

class ReadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        layer::qt::SetReadingForced(true);
        hwnd_ = MakeWindow(200, 100, "読み取り");
        ASSERT_NE(hwnd_, nullptr);
        widget_ = layer::qt::WidgetFor(hwnd_);
        Now() = Shown{hwnd_, 60, 1, 0};
    }
    void TearDown() override {
        layer::qt::SetReadingForced(false);
        Now() = Shown{};
        if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
        PumpUntil([] { return true; });
    }
    // One drawing into the window, as each tick of a countdown draws.
    // (other pixels each time: the core does not present what did not change).
    void Draw() {
        HDC dc = GetDC(hwnd_);
        RECT r{0, 0, 10, 10};
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(++draws_ % 2 ? BLACK_BRUSH : WHITE_BRUSH)));
        ReleaseDC(hwnd_, dc);
    }
    QString Name() { return QAccessible::queryAccessibleInterface(widget_)->text(QAccessible::Name); }
    QString Description() { return QAccessible::queryAccessibleInterface(widget_)->text(QAccessible::Description); }

    HWND hwnd_ = nullptr;
    QWidget* widget_ = nullptr;
    int draws_ = 0;
};

TEST_F(ReadingTest, TheNameIsWhatTheProgramReads) {
    EXPECT_EQ(Name(), QString::fromUtf8("残り 60秒"));
    EXPECT_TRUE(Description().startsWith(QString::fromUtf8("状態 1"))) << Description().toStdString();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget_);
    EXPECT_EQ(a->role(), QAccessible::Window);
}

TEST_F(ReadingTest, ACountGoesOutAtMostOnceASecondAndANewStateAtOnce) {
    Draw();
    ASSERT_TRUE(PumpUntil([&] { return !Name().isEmpty(); }));
    // Drawn every 10 ms for 2.5 s with a new count each time; what a screen
    // reader would read is looked at after each drawing.
    QStringList names{Name()};
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 2500) {
        --Now().count;
        Draw();
        QTest::qWait(10);
        if (Name() != names.last()) names << Name();
    }
    EXPECT_GE(names.size(), 3) << "the count went on";
    EXPECT_LE(names.size(), 4) << "more than once a second: " << names.join(", ").toStdString();
    EXPECT_LE(Now().reads, 5) << "the text is read only when it may go out";

    // Drawn on without a new count: nothing more is read.
    const int reads = Now().reads;
    for (int i = 0; i < 150; ++i) {
        Draw();
        QTest::qWait(10);
    }
    EXPECT_LE(Now().reads, reads + 1);

    // A new state: out with the next turn of the loop, not a second later.
    Now().state = 2;
    Draw();
    QElapsedTimer s;
    s.start();
    ASSERT_TRUE(PumpUntil([&] { return Description().startsWith(QString::fromUtf8("状態 2")); }));
    EXPECT_LT(s.elapsed(), 900) << "the new state waited for the second";
    EXPECT_EQ(Name(), QStringLiteral("残り %1秒").arg(Now().count));
}

TEST_F(ReadingTest, NothingIsReadWhileNoAssistiveTechnologyListens) {
    layer::qt::SetReadingForced(false);
    for (int i = 0; i < 20; ++i) {
        --Now().count;
        Draw();
    }
    PumpUntil([] { return true; });
    QTest::qWait(50);
    EXPECT_EQ(Now().reads, 0);
}

TEST_F(ReadingTest, OtherWindowsKeepTheirTitle) {
    HWND other = MakeWindow(100, 50, "ほかの窓");
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(layer::qt::WidgetFor(other));
    EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8("ほかの窓"));
    EXPECT_EQ(a->role(), QAccessible::Window);
    DestroyWindow(other);
}

}  // namespace
