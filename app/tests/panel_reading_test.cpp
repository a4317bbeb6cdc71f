// SPDX-License-Identifier: MIT
// What the panel tells a screen reader (app/program/panel_reading.cpp): its
// reading in each mode and state, from the window the program builds.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "app/tests/app_fixture.h"
#include "platform/accessible_reading.h"

namespace {

using namespace testsupport;

class PanelReadingTest : public AppTest {
protected:
    LayerReading Read(HWND h) {
        LayerReading r{};
        EXPECT_EQ(LayerReadWindow(h, 1, &r), 1);
        return r;
    }
    uint64_t State() {
        LayerReading r{};
        LayerReadWindow(hwnd(), 0, &r);
        return r.state;
    }
};

TEST_F(PanelReadingTest, ACountdownFromStartThroughOneMinuteToZero) {
    ini.Set("Timer", "300");
    MainWindow& w = Start();
    EXPECT_STREQ(Read(hwnd()).name, "停止中");
    EXPECT_STREQ(Read(hwnd()).description, "外部電源、稼働中");
    const uint64_t stopped = State();

    fakes.clock->setMs(5000);
    w.SetInternal();
    w.TimerFunc();
    EXPECT_STREQ(Read(hwnd()).name, "残り 5分00秒");
    EXPECT_STREQ(Read(hwnd()).description, "内部電源、稼働中");
    const uint64_t counting = State();
    EXPECT_NE(counting, stopped);

    fakes.clock->advance(3990);  // 4:56.01
    w.TimerFunc();
    EXPECT_STREQ(Read(hwnd()).name, "残り 4分56秒");
    EXPECT_EQ(Read(hwnd()).value, 296u) << "the seconds the name says";
    EXPECT_EQ(State(), counting) << "a new count is no new state";

    fakes.clock->advance(240100);
    w.TimerFunc();
    EXPECT_STREQ(Read(hwnd()).name, "残り 0分55秒");
    EXPECT_STREQ(Read(hwnd()).description, "内部電源、稼働中、残り1分");
    const uint64_t lastMinute = State();
    EXPECT_NE(lastMinute, counting);

    fakes.clock->advance(60000);
    w.TimerFunc();
    EXPECT_STREQ(Read(hwnd()).name, "残り 0分00秒");
    EXPECT_STREQ(Read(hwnd()).description, "内部電源、活動停止");
    EXPECT_NE(State(), lastMinute);
}

TEST_F(PanelReadingTest, TheClockAndTheBatteryLife) {
    const char* tz = getenv("TZ");
    const std::string oldTz = tz ? tz : "";
    setenv("TZ", "UTC0", 1);
    tzset();
    ini.Set("ExecutionMode", "2");
    MainWindow& w = Start();
    fakes.clock->setWall(12 * 3600 + 34 * 60 + 56);
    w.TimerFunc();
    EXPECT_STREQ(Read(hwnd()).name, "12時34分");
    if (tz)
        setenv("TZ", oldTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    w.ExecutionMode = 1;
    w.ExecutionFlag = 2;
    fakes.power->Set(0, 2 * 3600 + 13 * 60 + 20);
    w.TimerFunc();
    EXPECT_STREQ(Read(hwnd()).name, "電池残量 2時間13分");
    EXPECT_STREQ(Read(hwnd()).description, "内部電源、稼働中");
    fakes.power->Set(1, 0xFFFFFFFFu);
    w.TimerFunc();
    EXPECT_STREQ(Read(hwnd()).name, "電池残量 不明");
}

TEST_F(PanelReadingTest, OtherWindowsHaveNone) {
    Start();
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "NotThePanel";
    RegisterClassA(&wc);
    HWND other =
        CreateWindowExA(0, "NotThePanel", "x", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    LayerReading r{};
    EXPECT_EQ(LayerReadWindow(other, 1, &r), 0);
    EXPECT_EQ(LayerReadWindow(nullptr, 1, &r), 0);
    DestroyWindow(other);
    UnregisterClassA("NotThePanel", nullptr);
}

}  // namespace
