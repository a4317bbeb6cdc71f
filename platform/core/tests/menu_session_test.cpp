// SPDX-License-Identifier: MIT
#include <functional>
#include <string>

#include "layer_fixture.h"
#include "platform/core/backend.h"

using namespace fixture;

namespace {

using MenuTest = LayerTest;

std::vector<std::pair<UINT, std::string>> Items(HWND h) {
    std::vector<std::pair<UINT, std::string>> out;
    for (auto& m : layer::SystemMenuItems(h)) out.push_back({m.separator ? 0u : m.id, m.separator ? "-" : m.text});
    return out;
}

TEST_F(MenuTest, TheSystemMenuHoldsTheStandardItems) {
    HWND h = MakeWindow();
    HMENU menu = GetSystemMenu(h, FALSE);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetSystemMenu(h, FALSE), menu);
    EXPECT_EQ(Items(h), (std::vector<std::pair<UINT, std::string>>{{SC_RESTORE, "元のサイズに戻す"},
                                                                   {SC_MOVE, "移動"},
                                                                   {SC_SIZE, "サイズ変更"},
                                                                   {SC_MINIMIZE, "最小化"},
                                                                   {SC_MAXIMIZE, "最大化"},
                                                                   {0, "-"},
                                                                   {SC_CLOSE, "閉じる"}}));
    EXPECT_EQ(GetMenuItemCount(menu), 7);
    layer::WindowView v;
    layer::View(h, v);
    EXPECT_TRUE(v.hasMaximizeItem);
    // Restore is grayed while the window is normal; size is grayed once minimised.
    auto items = layer::SystemMenuItems(h);
    EXPECT_TRUE(items[0].grayed);
    EXPECT_FALSE(items[2].grayed);
    ShowWindow(h, SW_SHOWMINIMIZED);
    items = layer::SystemMenuItems(h);
    EXPECT_FALSE(items[0].grayed);
    EXPECT_TRUE(items[2].grayed);
    HWND noMenu = CreateWindowExA(0, "TestWindow", "", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(GetSystemMenu(noMenu, FALSE), nullptr);
}

TEST_F(MenuTest, DeleteByCommandInsertByPositionAndChoosingAnItem) {
    layer::testing::RecordingBackend backend;
    layer::SetBackend(&backend);
    HWND h = MakeWindow();
    HMENU menu = GetSystemMenu(h, FALSE);
    EXPECT_TRUE(DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND));
    EXPECT_TRUE(DeleteMenu(menu, SC_RESTORE, MF_BYCOMMAND));
    EXPECT_FALSE(DeleteMenu(menu, SC_RESTORE, MF_BYCOMMAND));
    const char* texts[] = {"Quolbrix について", "動作設定", "効果音設定", "色設定", "現在の位置保存"};
    for (UINT i = 0; i < 5; ++i) EXPECT_TRUE(InsertMenuA(menu, i, MF_BYPOSITION | MF_STRING, 0xE000 + i, texts[i]));
    EXPECT_TRUE(InsertMenuA(menu, 5, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr));
    EXPECT_TRUE(DrawMenuBar(h));
    EXPECT_EQ(Items(h), (std::vector<std::pair<UINT, std::string>>{{0xE000, "Quolbrix について"},
                                                                   {0xE001, "動作設定"},
                                                                   {0xE002, "効果音設定"},
                                                                   {0xE003, "色設定"},
                                                                   {0xE004, "現在の位置保存"},
                                                                   {0, "-"},
                                                                   {SC_MOVE, "移動"},
                                                                   {SC_SIZE, "サイズ変更"},
                                                                   {SC_MINIMIZE, "最小化"},
                                                                   {0, "-"},
                                                                   {SC_CLOSE, "閉じる"}}));
    EXPECT_EQ(GetMenuItemID(menu, 1), 0xE001u);
    EXPECT_EQ(GetMenuItemID(menu, 99), static_cast<UINT>(-1));
    char buf[8];
    EXPECT_EQ(GetMenuStringA(menu, 0xE001, buf, sizeof buf, MF_BYCOMMAND), 6);  // "動作" fits, "設" does not
    EXPECT_STREQ(buf, "動作");
    layer::WindowView v;
    layer::View(h, v);
    EXPECT_FALSE(v.hasMaximizeItem);
    bool toldBackend = false;
    for (auto& c : backend.changes)
        toldBackend = toldBackend || (c.first == h && (c.second & layer::kChangeSystemMenu));
    EXPECT_TRUE(toldBackend);
    // The backend posts the chosen id; the window procedure sees it.
    PostMessageA(h, WM_SYSCOMMAND, 0xE003, 0);
    layer::testing::DispatchPending();
    bool seen = false;
    for (auto& e : Log()) seen = seen || (e.msg == WM_SYSCOMMAND && e.wParam == 0xE003);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(IsWindow(h));  // an unknown command does nothing by default
    EXPECT_EQ(GetSystemMenu(h, TRUE), nullptr);  // revert
    EXPECT_EQ(GetMenuItemCount(menu), 7);
}

using SessionTest = LayerTest;

using layer::testing::FakePowerOff;
using FakeSession = layer::testing::FakeSessionService;

class EndOfSession : public LayerTest {
protected:
    void SetUp() override {
        LayerTest::SetUp();
        powerOff = std::make_shared<FakePowerOff>();
        session = std::make_shared<FakeSession>();
        layer::SetPowerOffService(powerOff);
        layer::SetSessionService(session);
        layer::SetProcessExitHook([this](int code) { exits.push_back(code); });
        a = MakeWindow();
        b = MakeWindow();
        Log().clear();
    }
    std::vector<std::pair<HWND, UINT>> sessionMessages() {
        std::vector<std::pair<HWND, UINT>> out;
        for (auto& e : Log())
            if (e.msg == WM_QUERYENDSESSION || e.msg == WM_ENDSESSION)
                out.push_back({e.hwnd, e.msg == WM_ENDSESSION ? (e.wParam ? 1u : 0u) + 100 : e.msg});
        return out;
    }
    std::shared_ptr<FakePowerOff> powerOff;
    std::shared_ptr<FakeSession> session;
    std::vector<int> exits;
    HWND a{}, b{};
};

TEST_F(EndOfSession, ExitWindowsExDeliversTheEndInsideTheCallAndEndsTheProcessOnce) {
    int insideCall = 0;
    CurrentHandler() = [&](HWND, UINT m, WPARAM w, LPARAM, LRESULT*) {
        if (m == WM_ENDSESSION && w) ++insideCall;
        return false;
    };
    EXPECT_TRUE(ExitWindowsEx(EWX_SHUTDOWN, 0));
    EXPECT_EQ(insideCall, 2);
    EXPECT_EQ(powerOff->requests, std::vector<UINT>{EWX_SHUTDOWN});
    EXPECT_EQ(sessionMessages(), (std::vector<std::pair<HWND, UINT>>{
                                     {a, WM_QUERYENDSESSION}, {b, WM_QUERYENDSESSION}, {a, 101}, {b, 101}}));
    EXPECT_EQ(session->handled, 1);
    EXPECT_EQ(exits, std::vector<int>{0});
    // A second end (the session service reporting the same shutdown) changes nothing.
    Log().clear();
    EXPECT_TRUE(layer::DeliverEndSession(0));
    EXPECT_TRUE(sessionMessages().empty());
    EXPECT_EQ(exits.size(), 1u);
}

TEST_F(EndOfSession, ASecondRequestWhileTheFirstWaitsIsRefused) {
    BOOL inner = TRUE;
    powerOff->whileAsking = [&] {
        powerOff->whileAsking = nullptr;
        inner = ExitWindowsEx(EWX_SHUTDOWN, 0);
        EXPECT_TRUE(sessionMessages().empty());  // nothing is delivered before the answer
    };
    EXPECT_TRUE(ExitWindowsEx(EWX_SHUTDOWN, 0));
    EXPECT_FALSE(inner);
    EXPECT_EQ(powerOff->requests, std::vector<UINT>{EWX_SHUTDOWN});
    EXPECT_EQ(sessionMessages(), (std::vector<std::pair<HWND, UINT>>{
                                     {a, WM_QUERYENDSESSION}, {b, WM_QUERYENDSESSION}, {a, 101}, {b, 101}}));
    EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(EndOfSession, WaitingForAnAnswerPaintsButRunsNoTimerOrInput) {
    // What a request does while logind (and polkit) decide: windows are
    // repainted, the program's timers and input wait.
    layer::testing::RecordingBackend backend;
    layer::SetBackend(&backend);
    ShowWindow(b, SW_SHOWNA);
    UpdateWindow(b);
    SetTimer(a, 1, 10, nullptr);
    PostMessageA(a, WM_LBUTTONDOWN, 0, 0);
    InvalidateRect(b, nullptr, FALSE);
    int waits = 0;
    bool answered = false;
    backend.onWait = [&](int) {
        clock->advance(50);  // the timer falls due meanwhile
        if (++waits == 3) answered = true;
    };
    Log().clear();
    layer::RunPaintLoop([&] { return answered; });
    layer::SetBackend(nullptr);
    EXPECT_EQ(Count(WM_PAINT, b), 1);
    EXPECT_EQ(Count(WM_TIMER), 0);
    EXPECT_EQ(Count(WM_LBUTTONDOWN), 0);
    EXPECT_EQ(waits, 3);
    // Both are still there for the caller's loop.
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, a, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_LBUTTONDOWN));
    ASSERT_TRUE(PeekMessageA(&m, a, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
}

TEST_F(EndOfSession, AQuitEndsTheWaitAndStaysPosted) {
    layer::testing::RecordingBackend backend;
    layer::SetBackend(&backend);
    int waits = 0;
    backend.onWait = [&](int) {
        if (++waits == 2) PostQuitMessage(3);
    };
    layer::RunPaintLoop([] { return false; });
    layer::SetBackend(nullptr);
    EXPECT_EQ(waits, 2);
    MSG m;
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), FALSE);
    EXPECT_EQ(m.wParam, 3u);
}

TEST_F(EndOfSession, ARefusedRequestDeliversNothing) {
    powerOff->answer = FALSE;
    EXPECT_FALSE(ExitWindowsEx(EWX_SHUTDOWN, 0));
    EXPECT_TRUE(sessionMessages().empty());
    EXPECT_TRUE(exits.empty());
}

TEST_F(EndOfSession, AWindowThatSaysNoCancelsTheEnd) {
    CurrentHandler() = [&](HWND h, UINT m, WPARAM, LPARAM, LRESULT* r) {
        if (m != WM_QUERYENDSESSION || h != a) return false;
        *r = FALSE;
        return true;
    };
    EXPECT_FALSE(layer::DeliverEndSession(ENDSESSION_LOGOFF));
    EXPECT_EQ(sessionMessages(), (std::vector<std::pair<HWND, UINT>>{{a, WM_QUERYENDSESSION}, {a, 100}}));
    EXPECT_TRUE(exits.empty());
    EXPECT_EQ(session->handled, 0);
    // The session goes on, so a later end is delivered.
    CurrentHandler() = nullptr;
    EXPECT_TRUE(layer::DeliverEndSession(0));
    EXPECT_EQ(exits, std::vector<int>{0});
}

}  // namespace
