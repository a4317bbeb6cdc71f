// SPDX-License-Identifier: MIT
#include <thread>

#include "layer_fixture.h"
#include "platform/core/backend.h"

using namespace fixture;

namespace {

using TimerTest = LayerTest;

struct ProcCall {
    HWND hwnd;
    UINT msg;
    UINT_PTR id;
    DWORD time;
};
std::vector<ProcCall> g_calls;
void CALLBACK RecordTimer(HWND h, UINT m, UINT_PTR id, DWORD t) { g_calls.push_back({h, m, id, t}); }

TEST_F(TimerTest, ReplacingATimerRestartsItsPeriod) {
    HWND h = MakeWindow();
    SetTimer(h, 1, 100, nullptr);
    clock->advance(60);
    SetTimer(h, 1, 100, nullptr);  // counts again from now
    clock->advance(50);  // 110 after the first call, 50 after the second
    layer::testing::DispatchPending();
    EXPECT_EQ(Count(WM_TIMER, h), 0);
    clock->advance(50);
    layer::testing::DispatchPending();
    EXPECT_EQ(Count(WM_TIMER, h), 1);
}

TEST_F(TimerTest, APeriodBelowTenMillisecondsBecomesTen) {
    HWND h = MakeWindow();
    layer::testing::DispatchPending();
    SetTimer(h, 2, 0, nullptr);
    clock->advance(9);
    layer::testing::DispatchPending();
    EXPECT_EQ(Count(WM_TIMER, h), 0);
    clock->advance(1);
    layer::testing::DispatchPending();
    ASSERT_EQ(Count(WM_TIMER, h), 1);
    for (auto& e : Log()) {
        if (e.msg == WM_TIMER) {
            EXPECT_EQ(e.wParam, 2u);
        }
    }
}

TEST_F(TimerTest, TheTimerProcedureGetsItsArgumentsAndTicksAreCoalesced) {
    g_calls.clear();
    HWND h = MakeWindow();
    SetTimer(h, 7, 100, RecordTimer);
    clock->advance(1000);  // ten periods late: still one tick
    layer::testing::DispatchPending();
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].hwnd, h);
    EXPECT_EQ(g_calls[0].msg, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(g_calls[0].id, 7u);
    EXPECT_EQ(g_calls[0].time, 2000u);
    EXPECT_EQ(Count(WM_TIMER, h), 0);  // the procedure, not the window, got it
    clock->advance(100);
    layer::testing::DispatchPending();
    EXPECT_EQ(g_calls.size(), 2u);
    EXPECT_TRUE(KillTimer(h, 7));
    clock->advance(500);
    layer::testing::DispatchPending();
    EXPECT_EQ(g_calls.size(), 2u);
    EXPECT_FALSE(KillTimer(h, 7));
}

TEST_F(TimerTest, APostedTimerMessageCannotCallAnArbitraryProcedure) {
    g_calls.clear();
    HWND h = MakeWindow();
    PostMessageA(h, WM_TIMER, 9, reinterpret_cast<LPARAM>(&RecordTimer));
    layer::testing::DispatchPending();
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(TimerTest, TicksGoOnInsideAModalLoop) {
    g_calls.clear();
    HWND h = MakeWindow();
    ShowWindow(h, SW_SHOWNORMAL);
    SetTimer(h, 1, 200, RecordTimer);
    layer::testing::SetIdleHandler(layer::testing::AdvanceClockWhenIdle(clock, 60000));
    bool closed = false;
    int posted = 0;
    CurrentHandler() = [&](HWND, UINT m, WPARAM, LPARAM, LRESULT*) {
        if (m == WM_USER) closed = true;
        return false;
    };
    // A "dialog" that stays open until the fifth tick has passed.
    layer::RunModalLoop([&] {
        if (g_calls.size() >= 5 && !posted++) PostMessageA(h, WM_USER, 0, 0);
        return closed;
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(g_calls.size(), 5u);
    EXPECT_EQ(g_calls.back().time, 1000u + 5 * 200);
    EXPECT_FALSE(layer::testing::QuitPending());
}

TEST_F(TimerTest, AModalLoopHandsWmQuitBackToTheOuterLoop) {
    HWND h = MakeWindow();
    PostMessageA(h, WM_USER, 0, 0);
    PostQuitMessage(3);
    layer::RunModalLoop([] { return false; });
    EXPECT_EQ(Count(WM_USER, h), 1);
    int code = 0;
    EXPECT_TRUE(layer::testing::QuitPending(&code));
    EXPECT_EQ(code, 3);
    MSG m;
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), FALSE);
    EXPECT_EQ(m.wParam, 3u);
}

TEST_F(TimerTest, TheIdleBudgetEndsALoopThatWouldWaitForever) {
    MakeWindow();
    layer::testing::DispatchPending();
    layer::testing::SetIdleHandler(layer::testing::AdvanceClockWhenIdle(clock, 1000));
    MSG m;
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), FALSE);
    EXPECT_EQ(static_cast<int>(m.wParam), layer::testing::kIdleBudgetSpent);
}

TEST_F(TimerTest, PaintComesWhenNothingElseWaitsAndUpdateWindowPaintsAtOnce) {
    HWND h = MakeWindow();
    ShowWindow(h, SW_SHOWNORMAL);
    layer::testing::DispatchPending();
    Log().clear();
    RECT r{10, 10, 20, 20};
    InvalidateRect(h, &r, FALSE);
    PostMessageA(h, WM_USER, 0, 0);
    SetTimer(h, 1, 10, nullptr);
    clock->advance(10);
    layer::testing::DispatchPending();
    EXPECT_EQ(Messages(h), (std::vector<UINT>{WM_USER, WM_PAINT, WM_TIMER}));
    Log().clear();
    InvalidateRect(h, nullptr, TRUE);
    UpdateWindow(h);
    EXPECT_EQ(Messages(h), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
    EXPECT_EQ(layer::testing::DispatchPending(), 0);  // validated by the default handling
}

TEST_F(TimerTest, GetMessageWakesForAMessagePostedFromAnotherThread) {
    layer::SetClockService(nullptr);  // real time
    HWND h = MakeWindow();
    layer::testing::DispatchPending();
    std::thread poster([h] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PostMessageA(h, WM_USER + 5, 1, 2);
    });
    MSG m;
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
    poster.join();
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 5));
    EXPECT_EQ(m.hwnd, h);
}

TEST_F(TimerTest, FilteredRetrievalAndPeek) {
    HWND a = MakeWindow();
    HWND b = MakeWindow();
    layer::testing::DispatchPending();
    PostMessageA(a, WM_USER + 1, 0, 0);
    PostMessageA(b, WM_USER + 2, 0, 0);
    MSG m;
    EXPECT_TRUE(PeekMessageA(&m, b, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 2));
    EXPECT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));
    EXPECT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetMessageA(&m, reinterpret_cast<HWND>(0x12345), 0, 0), -1);
}

}  // namespace
