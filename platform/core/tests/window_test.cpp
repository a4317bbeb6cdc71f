// SPDX-License-Identifier: MIT
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "layer_fixture.h"
#include "platform/core/backend.h"
#include "platform/core/core_state.h"

using namespace fixture;

namespace {

using WindowTest = LayerTest;

TEST_F(WindowTest, CreationSendsTheMessagesInThePlatformsOrderWithTheParameter) {
    int object = 0;
    LPVOID seenParam = nullptr;
    LONG_PTR wordAtCreate = -1;
    CurrentHandler() = [&](HWND h, UINT m, WPARAM, LPARAM l, LRESULT*) {
        if (m == WM_CREATE) {
            seenParam = reinterpret_cast<CREATESTRUCTA*>(l)->lpCreateParams;
            wordAtCreate = GetWindowLongPtrA(h, 0);
        }
        return false;
    };
    HWND h = MakeWindow(648, 427, WS_OVERLAPPEDWINDOW, &object);
    ASSERT_NE(h, nullptr);
    std::vector<UINT> m = Messages(h);
    ASSERT_GE(m.size(), 4u);
    EXPECT_EQ((std::vector<UINT>{m[0], m[1], m[2], m[3]}),
              (std::vector<UINT>{WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE}));
    EXPECT_EQ(seenParam, &object);
    EXPECT_EQ(wordAtCreate, 0);  // extra bytes are zero-filled before WM_CREATE
    char title[16];
    EXPECT_EQ(GetWindowTextA(h, title, sizeof title), 5);
    EXPECT_STREQ(title, "title");
}

TEST_F(WindowTest, ExtraWordsHoldPointersAndIndexesPastTheBytesFail) {
    HWND h = MakeWindow();
    int object = 0;
    LONG_PTR p = reinterpret_cast<LONG_PTR>(&object);
    EXPECT_EQ(SetWindowLongPtrA(h, 0, p), 0);
    EXPECT_EQ(GetWindowLongPtrA(h, 0), p);  // all 64 bits survive
    EXPECT_EQ(SetWindowLongA(h, 12, 77), 0);
    EXPECT_EQ(GetWindowLongA(h, 12), 77);
    // cbWndExtra is 16: an 8-byte slot at 12 and a 4-byte slot at 13 lie past the end.
    EXPECT_EQ(SetWindowLongPtrA(h, 12, 5), 0);
    EXPECT_EQ(GetWindowLongPtrA(h, 12), 0);
    EXPECT_EQ(GetWindowLongA(h, 13), 0);
    EXPECT_EQ(GetWindowLongA(h, -100), 0);
}

TEST_F(WindowTest, CreationFailsForUnknownClassOrARefusingProcedure) {
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    CurrentHandler() = [](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
        if (m != WM_CREATE) return false;
        *r = -1;
        return true;
    };
    EXPECT_EQ(MakeWindow(), nullptr);
    EXPECT_EQ(Count(WM_DESTROY), 1);
    EXPECT_EQ(Count(WM_NCDESTROY), 1);
}

TEST_F(WindowTest, PostQuitMessageEndsTheLoopWithItsCode) {
    HWND h = MakeWindow();
    PostMessageA(h, WM_USER + 1, 0, 0);
    PostQuitMessage(42);
    MSG msg;
    int dispatched = 0;
    BOOL r;
    while ((r = GetMessageA(&msg, nullptr, 0, 0)) != 0) {
        ASSERT_NE(r, -1);
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        ++dispatched;
    }
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 42u);
    EXPECT_EQ(Count(WM_USER + 1, h), 1);  // posted messages come before the quit
    EXPECT_GE(dispatched, 1);
}

TEST_F(WindowTest, AdjustWindowRectUsesTheLayersFrameMetrics) {
    struct {
        DWORD style, ex;
        RECT expected;
    } cases[] = {
        {WS_OVERLAPPEDWINDOW, 0, {-4, -23, 644, 404}},
        {WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME, {-3, -22, 643, 403}},
        {WS_POPUP | WS_BORDER, 0, {-1, -1, 641, 401}},
        {WS_CHILD, 0, {0, 0, 640, 400}},
    };
    for (auto& c : cases) {
        RECT r{0, 0, 640, 400};
        EXPECT_TRUE(AdjustWindowRectEx(&r, c.style, FALSE, c.ex));
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
    HWND h = MakeWindow(648, 427);
    RECT client;
    GetClientRect(h, &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 400);
    int w, hh;
    EXPECT_NE(layer::SurfacePixels(h, &w, &hh), nullptr);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(hh, 400);
}

// A size change keeps the pixels that still fit where they were and shows
// the class background (white here) everywhere else, in each direction.
TEST_F(WindowTest, ASizeChangeKeepsWhatFitsAndFillsTheRestWithTheBackground) {
    HWND h = MakeWindow(40, 20, WS_POPUP);  // no frame: the client is the window
    HDC dc = GetDC(h);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT all{0, 0, 40, 20};
    FillRect(dc, &all, red);
    ReleaseDC(h, dc);
    DeleteObject(red);
    const uint32_t kRed = 0xFF0000u, kWhite = 0xFFFFFFu;
    auto pixel = [&](int x, int y) {
        int w = 0, hh = 0;
        const uint32_t* px = layer::SurfacePixels(h, &w, &hh);
        return px ? px[static_cast<size_t>(y) * w + x] & 0xFFFFFFu : 0xDEADu;
    };
    // Wider and lower: client 60 x 30.
    ASSERT_TRUE(MoveWindow(h, 10, 20, 60, 30, FALSE));
    int w = 0, hh = 0;
    ASSERT_NE(layer::SurfacePixels(h, &w, &hh), nullptr);
    ASSERT_EQ(w, 60);
    ASSERT_EQ(hh, 30);
    EXPECT_EQ(pixel(0, 0), kRed);
    EXPECT_EQ(pixel(39, 19), kRed);
    EXPECT_EQ(pixel(40, 0), kWhite);
    EXPECT_EQ(pixel(59, 19), kWhite);
    EXPECT_EQ(pixel(0, 20), kWhite);
    EXPECT_EQ(pixel(59, 29), kWhite);
    // Narrower and taller: client 30 x 40; the red that fits stays.
    ASSERT_TRUE(MoveWindow(h, 10, 20, 30, 40, FALSE));
    ASSERT_NE(layer::SurfacePixels(h, &w, &hh), nullptr);
    ASSERT_EQ(w, 30);
    ASSERT_EQ(hh, 40);
    EXPECT_EQ(pixel(29, 19), kRed);
    EXPECT_EQ(pixel(0, 20), kWhite);
    EXPECT_EQ(pixel(29, 39), kWhite);
    // To nothing and back: all background.
    ASSERT_TRUE(MoveWindow(h, 10, 20, 0, 0, FALSE));
    ASSERT_TRUE(MoveWindow(h, 10, 20, 10, 10, FALSE));
    ASSERT_NE(layer::SurfacePixels(h, &w, &hh), nullptr);
    ASSERT_EQ(w, 10);
    EXPECT_EQ(pixel(0, 0), kWhite);
    EXPECT_EQ(pixel(9, 9), kWhite);
}

// Limits answered like the gadget does: a fixed outer size.
struct FixedSize {
    LONG w, h;
    bool operator()(HWND, UINT m, WPARAM, LPARAM l, LRESULT* r) const {
        if (m != WM_GETMINMAXINFO) return false;
        auto* mm = reinterpret_cast<MINMAXINFO*>(l);
        mm->ptMaxSize = {w, h};
        mm->ptMaxTrackSize = {w, h};
        mm->ptMinTrackSize = {w, h};
        *r = 0;
        return true;
    }
};

TEST_F(WindowTest, SizeChangesKeepTheMinMaxLimits) {
    HWND h = MakeWindow(700, 500);
    CurrentHandler() = FixedSize{221, 160};
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    ASSERT_TRUE(GetWindowPlacement(h, &wp));
    wp.rcNormalPosition.right = wp.rcNormalPosition.left + 900;
    wp.rcNormalPosition.bottom = wp.rcNormalPosition.top + 900;
    ASSERT_TRUE(SetWindowPlacement(h, &wp));
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r.right - r.left, 221);
    EXPECT_EQ(r.bottom - r.top, 160);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);

    SetWindowPos(h, HWND_TOP, 0, 0, 50, 50, SWP_NOMOVE);
    GetWindowRect(h, &r);
    EXPECT_EQ(r.right - r.left, 221);
    EXPECT_EQ(r.bottom - r.top, 160);

    layer::NativeResized(h, 1000, 1000);  // the user drags the frame
    GetClientRect(h, &r);
    EXPECT_EQ(r.right, 213);
    EXPECT_EQ(r.bottom, 133);

    Log().clear();
    ShowWindow(h, SW_SHOWMAXIMIZED);
    GetWindowRect(h, &r);
    EXPECT_EQ(r.right - r.left, 221);
    EXPECT_EQ(r.bottom - r.top, 160);
    EXPECT_TRUE(IsZoomed(h));
    EXPECT_EQ(Count(WM_SIZE, h), 1);
    for (auto& e : Log()) {
        if (e.msg == WM_SIZE) {
            EXPECT_EQ(e.wParam, static_cast<WPARAM>(SIZE_MAXIMIZED));
        }
    }
    // The maximised position is the system's: the frame just off the screen's corner.
    EXPECT_EQ(r.left, -4);
    EXPECT_EQ(r.top, -4);
    Log().clear();
    ShowWindow(h, SW_RESTORE);
    EXPECT_EQ(Count(WM_SIZE, h), 1);
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
}

TEST_F(WindowTest, TheBackendHearsOfAWindowOnlyBetweenItsCreationAndDestruction) {
    layer::testing::RecordingBackend backend;
    layer::SetBackend(&backend);
    // Limits answered before WM_CREATE change the window before the backend knows it.
    CurrentHandler() = FixedSize{300, 200};
    HWND h = MakeWindow();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(backend.created, std::vector<HWND>{h});
    // No change reached the backend before the window was announced.
    EXPECT_TRUE(backend.changes.empty());
    ShowWindow(h, SW_SHOWNORMAL);
    EXPECT_FALSE(backend.changes.empty());
    // A window refused in WM_NCCREATE is never announced, nor its end.
    CurrentHandler() = [](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
        if (m != WM_NCCREATE) return false;
        *r = FALSE;
        return true;
    };
    EXPECT_EQ(MakeWindow(), nullptr);
    EXPECT_EQ(backend.created.size(), 1u);
    EXPECT_TRUE(backend.destroyed.empty());
}

TEST_F(WindowTest, ShowingAsksForTheLimitsAgain) {
    layer::testing::RecordingBackend backend;
    layer::SetBackend(&backend);
    HWND h = MakeWindow(648, 427);
    // Like the free size mode: new limits, no size change, then the window is shown.
    CurrentHandler() = [](HWND, UINT m, WPARAM, LPARAM l, LRESULT*) {
        if (m != WM_GETMINMAXINFO) return false;
        auto* mm = reinterpret_cast<MINMAXINFO*>(l);
        mm->ptMaxTrackSize = {648, 427};
        mm->ptMinTrackSize = {129, 85};
        return true;
    };
    ShowWindow(h, SW_SHOWNORMAL);
    layer::WindowView v;
    ASSERT_TRUE(layer::View(h, v));
    EXPECT_EQ(v.minTrackWidth, 129);
    EXPECT_EQ(v.minTrackHeight, 85);
    EXPECT_EQ(v.maxTrackWidth, 648);
    EXPECT_EQ(v.maxTrackHeight, 427);
    bool told = false;
    for (auto& c : backend.changes) told = told || (c.first == h && (c.second & layer::kChangeLimits));
    EXPECT_TRUE(told);
}

TEST_F(WindowTest, LimitsReachTheBackendAfterEveryPlacementCallAndCommand) {
    // The free size mode: the window changes its answer without changing
    // its size; whatever the program calls next, the backend must see it.
    struct Case {
        const char* what;
        std::function<void(HWND)> call;
    } cases[] = {
        {"SetWindowPos without moving or sizing",
         [](HWND h) { SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }},
        {"SetWindowPos moving only", [](HWND h) { SetWindowPos(h, nullptr, 5, 6, 0, 0, SWP_NOSIZE | SWP_NOZORDER); }},
        {"MoveWindow", [](HWND h) { MoveWindow(h, 0, 0, 648, 427, TRUE); }},
        {"SetWindowPlacement with the same rectangle",
         [](HWND h) {
             WINDOWPLACEMENT wp{};
             wp.length = sizeof wp;
             GetWindowPlacement(h, &wp);
             SetWindowPlacement(h, &wp);
         }},
        {"ShowWindow of a shown window", [](HWND h) { ShowWindow(h, SW_SHOW); }},
        {"ShowWindow hiding", [](HWND h) { ShowWindow(h, SW_HIDE); }},
        {"a dispatched system command",
         [](HWND h) {
             PostMessageA(h, WM_SYSCOMMAND, 0xE001, 0);
             MSG m;
             while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
         }},
    };
    for (const Case& c : cases) {
        layer::testing::RecordingBackend backend;
        layer::SetBackend(&backend);
        int minW = 648;
        CurrentHandler() = [&minW](HWND, UINT m, WPARAM, LPARAM l, LRESULT*) {
            if (m != WM_GETMINMAXINFO) return false;
            auto* mm = reinterpret_cast<MINMAXINFO*>(l);
            mm->ptMaxTrackSize = {648, 427};
            mm->ptMinTrackSize = {minW, 427};
            return true;
        };
        HWND h = MakeWindow(648, 427);
        ShowWindow(h, SW_SHOWNORMAL);
        minW = 129;
        backend.changes.clear();
        c.call(h);
        layer::WindowView v;
        ASSERT_TRUE(layer::View(h, v)) << c.what;
        EXPECT_EQ(v.minTrackWidth, 129) << c.what;
        bool told = false;
        for (auto& ch : backend.changes) told = told || (ch.first == h && (ch.second & layer::kChangeLimits));
        EXPECT_TRUE(told) << c.what;
        CurrentHandler() = nullptr;
        DestroyWindow(h);
        layer::SetBackend(nullptr);
    }
}

TEST_F(WindowTest, QueuedKeysOfAWindowAreTakenOutInOrder) {
    HWND a = MakeWindow();
    HWND b = MakeWindow();
    layer::NativeKey(a, WM_KEYDOWN, VK_DOWN, false);
    layer::NativeKey(b, WM_KEYDOWN, VK_UP, false);
    PostMessageA(a, WM_CHAR, 'x', 0);
    PostMessageA(a, WM_TIMER, 1, 0);
    layer::NativeKey(a, WM_KEYUP, VK_DOWN, false);
    layer::NativeKey(a, WM_KEYDOWN, VK_RETURN, false);
    std::vector<layer::QueuedKey> keys = layer::TakeQueuedKeys(a);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_TRUE(keys[0].down && keys[0].vk == VK_DOWN);
    EXPECT_TRUE(!keys[1].down && keys[1].vk == VK_DOWN);
    EXPECT_TRUE(keys[2].down && keys[2].vk == VK_RETURN);
    // What is left: the other window's key and the timer, in order.
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, b);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_KEYDOWN));
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, MaximisingFillsTheScreenWithOneSizeMessage) {
    HWND h = MakeWindow(648, 427);
    Log().clear();
    ShowWindow(h, SW_SHOWMAXIMIZED);
    RECT r;
    GetClientRect(h, &r);
    EXPECT_EQ(r.right, 1920);  // the headless screen, frame outside it
    EXPECT_EQ(r.bottom, 1080 - 19);
    EXPECT_EQ(Count(WM_SIZE, h), 1);
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    GetWindowPlacement(h, &wp);
    EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
    EXPECT_EQ(wp.rcNormalPosition.right - wp.rcNormalPosition.left, 648);
}

TEST_F(WindowTest, PlacementKeepsTheNormalRectangleOfAMinimisedWindow) {
    HWND h = MakeWindow(648, 427);
    ShowWindow(h, SW_SHOWNORMAL);
    ShowWindow(h, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(h));
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    ASSERT_TRUE(GetWindowPlacement(h, &wp));
    EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
    EXPECT_EQ(wp.rcNormalPosition.left, 10);
    EXPECT_EQ(wp.rcNormalPosition.top, 20);
    EXPECT_EQ(wp.rcNormalPosition.right, 658);
    EXPECT_EQ(wp.rcNormalPosition.bottom, 447);
    // A new normal size while minimised applies when the window comes back.
    wp.rcNormalPosition.right = wp.rcNormalPosition.left + 221;
    wp.rcNormalPosition.bottom = wp.rcNormalPosition.top + 160;
    ASSERT_TRUE(SetWindowPlacement(h, &wp));
    EXPECT_TRUE(IsIconic(h));
    ShowWindow(h, SW_RESTORE);
    EXPECT_FALSE(IsIconic(h));
    RECT r;
    GetClientRect(h, &r);
    EXPECT_EQ(r.right, 213);
    EXPECT_EQ(r.bottom, 133);
    wp.length = 40;  // wrong length: refused
    EXPECT_FALSE(SetWindowPlacement(h, &wp));
}

TEST_F(WindowTest, SetWindowPlacementDoesNotShowAHiddenWindow) {
    HWND h = MakeWindow();
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    GetWindowPlacement(h, &wp);
    SetWindowPlacement(h, &wp);
    EXPECT_FALSE(IsWindowVisible(h));
    EXPECT_EQ(GetActiveWindow(), nullptr);
    SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetActiveWindow(), nullptr);
    ShowWindow(h, SW_SHOWNOACTIVATE);
    SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);  // brings it up and activates
    EXPECT_EQ(GetActiveWindow(), h);
}

TEST_F(WindowTest, ShowCommandsActivateAsThePlatformDoes) {
    HWND a = MakeWindow();
    HWND b = MakeWindow();
    auto activations = [&](HWND h) {
        std::vector<WPARAM> out;
        for (auto& e : Log())
            if (e.hwnd == h && e.msg == WM_ACTIVATE) out.push_back(e.wParam);
        return out;
    };
    ShowWindow(a, SW_SHOWNORMAL);
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), a);
    EXPECT_EQ(activations(a), std::vector<WPARAM>{WA_ACTIVE});
    ShowWindow(b, SW_SHOWNOACTIVATE);
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_TRUE(IsWindowVisible(b));
    ShowWindow(b, SW_SHOWMINIMIZED);
    EXPECT_EQ(GetActiveWindow(), b);
    EXPECT_EQ(activations(a), (std::vector<WPARAM>{WA_ACTIVE, WA_INACTIVE}));
    EXPECT_EQ(activations(b), (std::vector<WPARAM>{MAKEWPARAM(WA_ACTIVE, 1)}));
    ShowWindow(b, SW_MINIMIZE);  // already minimised: gives up activation
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(activations(b), (std::vector<WPARAM>{MAKEWPARAM(WA_ACTIVE, 1), MAKEWPARAM(WA_INACTIVE, 1)}));
    ShowWindow(a, SW_SHOWMINNOACTIVE);
    EXPECT_TRUE(IsIconic(a));
    EXPECT_EQ(GetActiveWindow(), nullptr);
    ShowWindow(a, SW_SHOWNORMAL);
    EXPECT_FALSE(IsIconic(a));
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(ShowWindow(a, SW_HIDE), TRUE);
    EXPECT_FALSE(IsWindowVisible(a));
    EXPECT_EQ(ShowWindow(a, SW_HIDE), FALSE);
}

TEST_F(WindowTest, DestroyingTheActiveWindowMovesActivationAndEndsEverything) {
    HWND owner = MakeWindow();
    ShowWindow(owner, SW_SHOWNORMAL);
    HWND popup = CreateWindowExA(0, "TestWindow", "dlg", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 100, 100, owner,
                                 nullptr, nullptr, nullptr);
    HWND child = CreateWindowExA(0, "TestWindow", "", WS_CHILD | WS_VISIBLE, 1, 1, 10, 10, popup,
                                 reinterpret_cast<HMENU>(101), nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetWindowLongA(child, GWLP_ID), 101);
    EXPECT_EQ(GetParent(child), popup);
    EXPECT_EQ(GetParent(popup), owner);
    ShowWindow(popup, SW_SHOWNORMAL);
    SetTimer(popup, 3, 100, nullptr);
    EXPECT_EQ(GetActiveWindow(), popup);
    Log().clear();
    EXPECT_TRUE(DestroyWindow(popup));
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(GetActiveWindow(), owner);
    EXPECT_EQ(Count(WM_ACTIVATE, owner), 1);
    // WM_DESTROY parent first, WM_NCDESTROY child first.
    std::vector<std::pair<HWND, UINT>> order;
    for (auto& e : Log())
        if (e.msg == WM_DESTROY || e.msg == WM_NCDESTROY) order.push_back({e.hwnd, e.msg});
    EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{
                         {popup, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {popup, WM_NCDESTROY}}));
    EXPECT_FALSE(KillTimer(popup, 3));  // its timers went with it
    // Every call on the stale handle is safe and fails.
    EXPECT_FALSE(DestroyWindow(popup));
    EXPECT_FALSE(ShowWindow(popup, SW_SHOW));
    EXPECT_FALSE(PostMessageA(popup, WM_USER, 0, 0));
    EXPECT_EQ(SendMessageA(popup, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetDC(popup), nullptr);
    EXPECT_EQ(GetSystemMenu(popup, FALSE), nullptr);
    RECT r;
    EXPECT_FALSE(GetClientRect(popup, &r));
}

TEST_F(WindowTest, DefaultCloseDestroysAndClassesWithWindowsStayRegistered) {
    HWND h = MakeWindow();
    EXPECT_FALSE(UnregisterClassA("TestWindow", nullptr));
    SendMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(Count(WM_CLOSE, h), 1);
    EXPECT_EQ(SendMessageA(h, WM_QUERYENDSESSION, 0, 0), 0);  // stale: nothing answers
    HWND g = MakeWindow();
    EXPECT_EQ(DefWindowProcA(g, WM_QUERYENDSESSION, 0, 0), TRUE);
    DestroyWindow(g);
    EXPECT_TRUE(UnregisterClassA("testwindow", nullptr));
}

TEST_F(WindowTest, TextMessagesCopyWithoutSplittingACharacter) {
    HWND h = MakeWindow();
    SetWindowTextA(h, "Quolbrix 動作設定");
    EXPECT_EQ(SendMessageA(h, WM_GETTEXTLENGTH, 0, 0), 21);
    char buf[12];
    std::memset(buf, 'X', sizeof buf);
    // 9 ASCII bytes, then a three-byte character that does not fit in 11.
    EXPECT_EQ(GetWindowTextA(h, buf, 11), 9);
    EXPECT_STREQ(buf, "Quolbrix ");
    EXPECT_EQ(buf[11], 'X');
    layer::WindowView v;
    ASSERT_TRUE(layer::View(h, v));
    EXPECT_EQ(v.title, "Quolbrix 動作設定");
}

TEST_F(WindowTest, EnableAndFocusOfChildWindows) {
    HWND top = MakeWindow();
    HWND c1 =
        CreateWindowExA(0, "TestWindow", "", WS_CHILD, 0, 0, 5, 5, top, reinterpret_cast<HMENU>(1), nullptr, nullptr);
    HWND c2 =
        CreateWindowExA(0, "TestWindow", "", WS_CHILD, 0, 0, 5, 5, top, reinterpret_cast<HMENU>(2), nullptr, nullptr);
    ShowWindow(top, SW_SHOWNORMAL);
    EXPECT_EQ(SetFocus(c1), top);
    EXPECT_EQ(GetFocus(), c1);
    Log().clear();
    SetFocus(c2);
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_KILLFOCUS, WM_SETFOCUS}));
    EXPECT_EQ(Log()[0].hwnd, c1);
    EXPECT_EQ(Log()[1].hwnd, c2);
    EXPECT_FALSE(EnableWindow(c2, FALSE));  // was enabled
    EXPECT_FALSE(IsWindowEnabled(c2));
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_TRUE(EnableWindow(c2, TRUE));  // was disabled
    EXPECT_EQ(Count(WM_ENABLE, c2), 2);
}

TEST_F(WindowTest, NativeInputBecomesMessages) {
    layer::testing::RecordingBackend backend;
    layer::SetBackend(&backend);
    HWND h = MakeWindow();
    ShowWindow(h, SW_SHOWNORMAL);
    EXPECT_EQ(backend.created, std::vector<HWND>{h});
    EXPECT_EQ(backend.activated, std::vector<HWND>{h});
    layer::testing::DispatchPending();
    Log().clear();
    layer::NativeMouse(h, WM_LBUTTONDOWN, 320, 17, MK_LBUTTON);
    layer::NativeActivated(h, false);
    EXPECT_EQ(GetActiveWindow(), nullptr);
    layer::NativeShowState(h, layer::ShowState::Minimized);
    EXPECT_TRUE(IsIconic(h));
    layer::NativeShowState(h, layer::ShowState::Normal);
    EXPECT_FALSE(IsIconic(h));
    layer::NativeActivated(h, true);
    EXPECT_EQ(GetActiveWindow(), h);
    layer::NativeClose(h);
    layer::testing::DispatchPending();
    bool click = false;
    for (auto& e : Log())
        if (e.msg == WM_LBUTTONDOWN)
            click = LOWORD(e.lParam) == 320 && HIWORD(e.lParam) == 17 && e.wParam == MK_LBUTTON;
    EXPECT_TRUE(click);
    EXPECT_EQ(Count(WM_ACTIVATE, h), 3);  // show, native deactivate, native activate
    EXPECT_EQ(backend.activated.size(), 1u);  // native changes are not echoed back
    EXPECT_FALSE(IsWindow(h));  // the close button ends in WM_CLOSE -> DestroyWindow
    EXPECT_EQ(backend.destroyed, std::vector<HWND>{h});
}

TEST_F(WindowTest, SystemMenuOpensFromKeysMiddleButtonAndContextMenu) {
    layer::testing::RecordingBackend backend;
    layer::SetBackend(&backend);
    HWND h = MakeWindow(648, 427);
    ShowWindow(h, SW_SHOWNORMAL);
    layer::NativeKey(h, WM_SYSKEYDOWN, VK_F10, false);
    layer::NativeKey(h, WM_KEYDOWN, VK_F10, true);
    layer::NativeKey(h, WM_KEYDOWN, VK_APPS, false);
    layer::NativeKey(h, WM_SYSKEYDOWN, VK_SPACE, false);
    layer::NativeMouse(h, WM_MBUTTONDOWN, 5, 5, MK_MBUTTON);
    layer::NativeMouse(h, WM_RBUTTONUP, 5, 5, 0);  // not a menu request
    layer::testing::DispatchPending();
    ASSERT_EQ(backend.popups.size(), 5u);
    for (auto& p : backend.popups) {
        EXPECT_EQ(p.first, h);
        EXPECT_EQ(p.second.x, 14);  // client area's top-left on the screen
        EXPECT_EQ(p.second.y, 43);
    }
    // Where each one starts its highlight: F10 in the menu-bar mode, the
    // keyboard's other ways on the first item, a click on none.
    using layer::MenuOpening;
    EXPECT_EQ(backend.openings,
              (std::vector<MenuOpening>{MenuOpening::MenuBar, MenuOpening::Keyboard, MenuOpening::Keyboard,
                                        MenuOpening::Keyboard, MenuOpening::Pointer}));
    SendMessageA(h, WM_SYSCOMMAND, SC_MOVE, 0);
    SendMessageA(h, WM_SYSCOMMAND, SC_SIZE, 0);
    EXPECT_EQ(backend.moveRequests, std::vector<HWND>{h});
    EXPECT_EQ(backend.resizeRequests, std::vector<HWND>{h});
    SendMessageA(h, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(IsIconic(h));
    SendMessageA(h, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(IsIconic(h));
}

// A backend's surface memory holds the surfaces of the application's own
// windows, from their creation and through every resize, and gets each
// back when it is replaced or its window goes; owned windows (dialogs,
// boxes) and controls keep the core's memory, as does everything when the
// provider has no room.
class CountingSurfaceMemory final : public layer::SurfaceMemory {
public:
    uint32_t* allocate(size_t n) override {
        if (full) return nullptr;
        blocks.push_back(std::make_unique<uint32_t[]>(n));
        sizes.push_back(n);
        return blocks.back().get();
    }
    void release(uint32_t* p, size_t n) override {
        for (size_t k = 0; k < blocks.size(); ++k)
            if (blocks[k].get() == p && sizes[k] == n) {
                blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(k));
                sizes.erase(sizes.begin() + static_cast<std::ptrdiff_t>(k));
                return;
            }
        ADD_FAILURE() << "released memory it never gave, or with another size";
    }
    bool holds(const uint32_t* p) const {
        for (const auto& b : blocks)
            if (b.get() == p) return true;
        return false;
    }
    bool full = false;
    std::vector<std::unique_ptr<uint32_t[]>> blocks;
    std::vector<size_t> sizes;
};

// Installed while it lives; whatever a test does, its windows go while the
// memory is there.
struct InstalledSurfaceMemory {
    InstalledSurfaceMemory() { layer::SetSurfaceMemory(&memory); }
    ~InstalledSurfaceMemory() {
        for (HWND h : layer::core::TopLevelWindows()) DestroyWindow(h);
        layer::SetSurfaceMemory(nullptr);
    }
    CountingSurfaceMemory memory;
};

TEST_F(WindowTest, TheApplicationsOwnWindowsHaveTheirSurfacesInTheBackendsMemory) {
    InstalledSurfaceMemory installed;
    CountingSurfaceMemory& memory = installed.memory;
    HWND main = MakeWindow(648, 427);
    int w = 0, h = 0;
    const uint32_t* px = layer::SurfacePixels(main, &w, &h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 400);
    EXPECT_TRUE(memory.holds(px));
    EXPECT_EQ(px[0], px[640 * 400 - 1]) << "filled with the class background";
    // Drawn into, then resized: the new surface is the provider's again and
    // keeps what the old one showed; the old one went back.
    HDC dc = GetDC(main);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT box{0, 0, 10, 10};
    FillRect(dc, &box, red);
    ReleaseDC(main, dc);
    SetWindowPos(main, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
    px = layer::SurfacePixels(main, &w, &h);
    EXPECT_TRUE(memory.holds(px));
    EXPECT_EQ(memory.blocks.size(), 1u);
    EXPECT_EQ(px[9 * w + 9], 0xFF0000u);
    // An owned window (a dialog's) and a control keep the core's memory.
    HWND owned = CreateWindowExA(0, "TestWindow", "owned", WS_POPUP | WS_CAPTION, 0, 0, 200, 100, main, nullptr,
                                 nullptr, nullptr);
    HWND child = CreateWindowExA(0, "TestWindow", "child", WS_CHILD, 0, 0, 50, 20, main, nullptr, nullptr, nullptr);
    ASSERT_NE(owned, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_FALSE(memory.holds(layer::SurfacePixels(owned, &w, &h)));
    EXPECT_FALSE(memory.holds(layer::SurfacePixels(child, &w, &h)));
    EXPECT_EQ(memory.blocks.size(), 1u);
    // No room there: the core's own memory, and drawing works as ever.
    memory.full = true;
    HWND other = MakeWindow(300, 200);
    ASSERT_NE(layer::SurfacePixels(other, &w, &h), nullptr);
    EXPECT_FALSE(memory.holds(layer::SurfacePixels(other, &w, &h)));
    dc = GetDC(other);
    FillRect(dc, &box, red);
    ReleaseDC(other, dc);
    EXPECT_EQ(layer::SurfacePixels(other, &w, &h)[0], 0xFF0000u);
    DeleteObject(red);
    DestroyWindow(other);
    DestroyWindow(main);
    EXPECT_TRUE(memory.blocks.empty()) << "a destroyed window's surface went back";
}

// A size that settles just after the window is made (a frame adjusted, a
// size mode applied) keeps the surface's block: the rows move within it,
// and the window shows what a new block would. Far smaller or larger sizes
// take a new block.
TEST_F(WindowTest, ASurfaceResizedALittleKeepsItsBlockAndItsPixels) {
    InstalledSurfaceMemory installed;
    CountingSurfaceMemory& memory = installed.memory;
    HWND main = MakeWindow(648, 427);
    int w = 0, h = 0;
    const uint32_t* px = layer::SurfacePixels(main, &w, &h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 400);
    const uint32_t background = px[0];
    // Every pixel its own colour, drawn before each resize.
    auto draw = [&](int cw, int ch, uint32_t seed) {
        std::vector<uint8_t> bits(static_cast<size_t>(cw) * ch * 4);
        for (size_t k = 0; k < bits.size() / 4; ++k) {
            const uint32_t v = (static_cast<uint32_t>(k) * 2654435761u + seed) & 0xFFFFFFu;
            bits[4 * k] = BYTE(v);
            bits[4 * k + 1] = BYTE(v >> 8);
            bits[4 * k + 2] = BYTE(v >> 16);
        }
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = cw;
        bi.bmiHeader.biHeight = -ch;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        HDC dc = GetDC(main);
        SetDIBitsToDevice(dc, 0, 0, DWORD(cw), DWORD(ch), 0, 0, 0, UINT(ch), bits.data(), &bi, DIB_RGB_COLORS);
        ReleaseDC(main, dc);
        const uint32_t* p = layer::SurfacePixels(main, &w, &h);
        return std::vector<uint32_t>(p, p + size_t(cw) * ch);
    };
    struct Step {
        int cw, ch;
        bool sameBlock;
    };
    const Step steps[] = {
        {646, 404, true},  // wider and taller
        {600, 430, true},  // narrower, taller
        {650, 380, true},  // wider, shorter
        {650, 395, true},  // only taller
        {500, 300, true},  // narrower and shorter
        {700, 500, false},  // past the room
        {300, 200, false},  // a block far too large for it
        {310, 205, true},
    };
    int cw = 640, ch = 400;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << cw << "x" << ch << " to " << step.cw << "x" << step.ch);
        const std::vector<uint32_t> before = draw(cw, ch, uint32_t(step.cw * 7 + step.ch));
        const uint32_t* old = layer::SurfacePixels(main, &w, &h);
        SetWindowPos(main, nullptr, 0, 0, step.cw + 8, step.ch + 27, SWP_NOMOVE | SWP_NOZORDER);
        px = layer::SurfacePixels(main, &w, &h);
        ASSERT_EQ(w, step.cw);
        ASSERT_EQ(h, step.ch);
        EXPECT_EQ(px == old, step.sameBlock);
        EXPECT_TRUE(memory.holds(px));
        EXPECT_EQ(memory.blocks.size(), 1u);
        int wrong = 0;
        for (int y = 0; y < step.ch; ++y)
            for (int x = 0; x < step.cw; ++x) {
                const uint32_t want = x < cw && y < ch ? before[size_t(y) * cw + x] : background;
                if (px[size_t(y) * step.cw + x] != want && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << px[size_t(y) * step.cw + x] << ", not "
                                  << want;
            }
        EXPECT_EQ(wrong, 0);
        cw = step.cw;
        ch = step.ch;
    }
}

}  // namespace
