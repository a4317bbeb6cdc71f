// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/tests/app_fixture.h"
#include "palette/appaldlg.h"
#include "sound/sndefect.h"

namespace {

using namespace testsupport;

// The frame that AdjustWindowRect adds to a client area.
RECT Frame() {
    RECT rc = {0, 0, 640, 400};
    AdjustWindowRect(&rc, WS_OVERLAPPEDWINDOW, FALSE);
    return rc;
}

std::string ColourText(const RGBQUAD& q) {
    return std::to_string(q.rgbRed) + "," + std::to_string(q.rgbGreen) + "," + std::to_string(q.rgbBlue);
}

using StartupTest = AppTest;

TEST_F(StartupTest, FreshProfileGivesTheDefaults) {
    MainWindow& w = Start();
    EXPECT_EQ(w.InitialTime, 300);
    EXPECT_EQ(w.ShutdownTime, 5);
    EXPECT_EQ(w.TimerWaitForeground, 0);
    EXPECT_EQ(w.TimerWaitBackground, 100);
    EXPECT_EQ(w.ExecutionMode, 0);
    EXPECT_EQ(w.ExecutionFlag, 0);
    EXPECT_EQ(w.SizeMode, 1);
    EXPECT_EQ(w.Internal, 0);
    EXPECT_EQ(w.LastCount, 0);
    EXPECT_EQ(w.ActivateFlag, 1);
    EXPECT_EQ(w.SendEndSession, 0);
    ASSERT_NE(w.MaskChain, nullptr);

    RECT client, outer;
    GetClientRect(hwnd(), &client);
    GetWindowRect(hwnd(), &outer);
    EXPECT_EQ(client.right - client.left, 640);
    EXPECT_EQ(client.bottom - client.top, 400);
    EXPECT_EQ(outer.left, 0);
    EXPECT_EQ(outer.top, 0);
    EXPECT_TRUE(IsWindowVisible(hwnd()));

    // The external-power face.
    EXPECT_EQ(FaceShown(), "8 88 88");
    EXPECT_EQ(w.MaskOnOff[kLamp1], 0);
    EXPECT_EQ(w.MaskOnOff[kLamp2], 1);
    EXPECT_EQ(w.MaskOnOff[kLamp5], 0);
    EXPECT_EQ(w.MaskOnOff[kLamp7], 1);
    EXPECT_EQ(w.MaskOnOff[kLamp9], 0);

    // Every switched-off sound plays nothing.
    EXPECT_TRUE(fakes.sound->calls.empty());
}

TEST_F(StartupTest, ProfileHoldsTheColourAndSoundKeysAfterwards) {
    Start();
    for (int i = 0; i < NamedColours; ++i) {
        const std::string key = "ApplicationColor(" + std::to_string(i) + ")";
        if (ColorTables[i] == -1)
            EXPECT_EQ(ini.Get(key), "255,102,0");
        else
            EXPECT_EQ(ini.Get(key), ColourText(Colour(ColorTables[i]))) << key;
    }
    for (int n = 0; n < 4; ++n) EXPECT_EQ(ini.Get("ApplicationSound(" + std::to_string(n) + ")"), "0");
    EXPECT_EQ(ini.Get("AllSoundDisable"), "Off");
    // Settings of the window itself are never written at start-up.
    for (const char* key : {"Timer", "SizeMode", "PositionX", "Width", "ExecutionFlag"})
        EXPECT_EQ(ini.Get(key), "<absent>") << key;
}

TEST_F(StartupTest, EventOnePlaysOnceWhenSwitchedOn) {
    for (int n = 0; n < 4; ++n) ini.Set("ApplicationSound(" + std::to_string(n) + ")", "1event" + std::to_string(n));
    Start();
    ASSERT_EQ(fakes.sound->calls.size(), 1u);
    EXPECT_EQ(fakes.sound->calls[0], (SoundCall{"event1", SND_ASYNC | SND_NODEFAULT}));
}

TEST_F(StartupTest, SystemMenuBeginsWithTheFiveCommandsAndASeparator) {
    Start();
    HMENU menu = GetSystemMenu(hwnd(), FALSE);
    ASSERT_NE(menu, nullptr);
    const struct {
        UINT id;
        const char* text;
    } expected[5] = {{0xE000, "Quolbrix について"},
                     {0xE001, "動作設定"},
                     {0xE002, "効果音設定"},
                     {0xE003, "色設定"},
                     {0xE004, "現在の位置保存"}};
    ASSERT_GT(GetMenuItemCount(menu), 6);
    for (int pos = 0; pos < 5; ++pos) {
        EXPECT_EQ(GetMenuItemID(menu, pos), expected[pos].id);
        char text[100] = {};
        GetMenuStringA(menu, static_cast<UINT>(pos), text, sizeof text, MF_BYPOSITION);
        EXPECT_STREQ(text, expected[pos].text);
    }
    EXPECT_NE(GetMenuState(menu, 5, MF_BYPOSITION) & MF_SEPARATOR, 0u);
    EXPECT_EQ(GetMenuState(menu, SC_MAXIMIZE, MF_BYCOMMAND), static_cast<UINT>(-1));
    EXPECT_EQ(GetMenuState(menu, SC_RESTORE, MF_BYCOMMAND), static_cast<UINT>(-1));
    EXPECT_NE(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), static_cast<UINT>(-1));
}

TEST_F(StartupTest, SavedSettingsReachTheFields) {
    ini.Set("Timer", "90");
    ini.Set("ShutdownWait", "7");
    ini.Set("Foreground", "33");
    ini.Set("Background", "250");
    ini.Set("ExecutionMode", "1");
    ini.Set("ExecutionFlag", "3");
    ini.Set("SizeMode", "2");
    MainWindow& w = Start();
    EXPECT_EQ(w.InitialTime, 90);
    EXPECT_EQ(w.ShutdownTime, 7);
    EXPECT_EQ(w.TimerWaitForeground, 33);
    EXPECT_EQ(w.TimerWaitBackground, 250);
    EXPECT_EQ(w.ExecutionMode, 1);
    EXPECT_EQ(w.ExecutionFlag, 3);
    EXPECT_EQ(w.SizeMode, 2);
    RECT client;
    GetClientRect(hwnd(), &client);
    EXPECT_EQ(client.right, 213);
    EXPECT_EQ(client.bottom, 133);
}

TEST_F(StartupTest, SavedWidthAndHeightGiveTheOuterSizeInFreeMode) {
    ini.Set("SizeMode", "4");
    ini.Set("PositionX", "30");
    ini.Set("PositionY", "-20");
    ini.Set("Width", "500");
    ini.Set("Height", "300");
    Start();
    const RECT f = Frame();
    RECT outer;
    GetWindowRect(hwnd(), &outer);
    EXPECT_EQ(outer.left, 30);
    EXPECT_EQ(outer.top, -20);
    EXPECT_EQ(outer.right - outer.left, 500 - f.left);
    EXPECT_EQ(outer.bottom - outer.top, 300 - f.top);
}

TEST_F(StartupTest, PositionSaveWritesPlacementClientSizePlusOneAndSizeMode) {
    ini.Set("SizeMode", "4");
    MainWindow& w = Start();
    SetWindowPos(hwnd(), HWND_TOP, 50, 60, 400, 300, SWP_NOZORDER);
    EXPECT_EQ(SendMessageA(hwnd(), WM_SYSCOMMAND, kCmdSavePosition, 0), 0);

    WINDOWPLACEMENT wp = {};
    wp.length = sizeof wp;
    GetWindowPlacement(hwnd(), &wp);
    RECT client;
    GetClientRect(hwnd(), &client);
    EXPECT_EQ(ini.Get("PositionX"), std::to_string(wp.rcNormalPosition.left));
    EXPECT_EQ(ini.Get("PositionY"), std::to_string(wp.rcNormalPosition.top));
    EXPECT_EQ(ini.Get("Width"), std::to_string(client.right + 1));
    EXPECT_EQ(ini.Get("Height"), std::to_string(client.bottom + 1));
    EXPECT_EQ(ini.Get("SizeMode"), "4");
    EXPECT_EQ(w.SizeMode, 4);
    // Nothing else: the timer settings stay out of the profile.
    EXPECT_EQ(ini.Get("Timer"), "<absent>");
}

TEST_F(StartupTest, PositionSavedInFreeModeComesBackSmallerByTheFrameLessOne) {
    ini.Set("SizeMode", "4");
    Start();
    SetWindowPos(hwnd(), HWND_TOP, 10, 10, 400, 300, SWP_NOZORDER);
    RECT before;
    GetClientRect(hwnd(), &before);
    SendMessageA(hwnd(), WM_SYSCOMMAND, kCmdSavePosition, 0);
    DestroyWindow(hwnd());
    DrainMessages();
    delete win;
    win = nullptr;

    Start();
    RECT after;
    GetClientRect(hwnd(), &after);
    const RECT f = Frame();
    const int rightFrame = f.right - 640, bottomFrame = f.bottom - 400;
    EXPECT_EQ(after.right, before.right - (rightFrame - 1));
    EXPECT_EQ(after.bottom, before.bottom - (bottomFrame - 1));
}

TEST_F(StartupTest, DestroyPostsQuitAndReleasesWhatTheWindowOwns) {
    MainWindow& w = Start();
    DestroyWindow(hwnd());
    EXPECT_EQ(w.appPalette, nullptr);
    EXPECT_EQ(w.soundEffect, nullptr);
    EXPECT_EQ(w.MaskChain, nullptr);
    EXPECT_EQ(w.dibinfo, nullptr);
    MSG msg;
    bool quit = false;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quit = true;
            EXPECT_EQ(msg.wParam, 0u);
        }
    }
    EXPECT_TRUE(quit);
}

// Start-up in a folder without the picture: the messages of the decoder,
// the picture loader, the mask engine and the main window, in that order,
// then the process ends with code 0 before the window was ever shown.
void StartWithoutPicture(const std::filesystem::path& dir) {
    ScopedCurrentDir cwd(dir);
    FakeServices fakes;
    fakes.boxes->echo = true;
    Main::hInstance = nullptr;
    Main::hPrevInstance = nullptr;
    Main::nCmdShow = SW_SHOWNORMAL;
    RegisterMainWindowClass();
    MainWindow w;
    fprintf(stderr, "constructor returned\n");
}

TEST(StartupFailureDeathTest, NoPictureShowsTheMessagesInOrderAndEndsWithZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir empty;
    ScopedWinIni ini;
    EXPECT_EXIT(StartWithoutPicture(empty.path()), ::testing::ExitedWithCode(0),
                "\\[box Loading Error\\(MAG\\)\\|[^]]*qolbreal.mag[^]]*\\|owner -\\]\n"
                "\\[box Error at LCDISP\\|Cannot load file 'qolbreal.mag'\\|owner -\\]\n"
                "\\[box Error at LCDISP\\|データファイルの読み込みに失敗しました\\|owner -\\]\n"
                "\\[box Quolbrix\\|起動に失敗しました\\|owner hidden\\]\n$");
}

}  // namespace

// Every number the settings table leaves to the user, at the ends of its
// range as a hand edit may give it: the start, a click that starts the
// count, its ticks, the size modes and a position save must all be defined
// arithmetic (the sanitizer build ends the test at the first overflow), and
// the window must keep a frame whose corners are where its size says.
struct ExtremeCase {
    const char* key;
    const char* value;
};

void PrintTo(const ExtremeCase& c, std::ostream* os) { *os << c.key << "=" << c.value; }

class ExtremeValues : public testsupport::AppTest, public ::testing::WithParamInterface<ExtremeCase> {};

TEST_P(ExtremeValues, StartCountAndSaveStayDefined) {
    const ExtremeCase& c = GetParam();
    // In the free size mode too, where the saved size is used as it is.
    for (const char* mode : {"1", "4"}) {
        ini.Set("SizeMode", mode);
        ini.Set(c.key, c.value);
        MainWindow& w = Start();
        ASSERT_TRUE(IsWindow(hwnd())) << mode;
        RECT outer;
        GetWindowRect(hwnd(), &outer);
        EXPECT_LE(outer.left, outer.right) << mode;
        EXPECT_LE(outer.top, outer.bottom) << mode;
        int px = 0, py = 0;
        if (PointOfElement(w.MaskChain, 1, px, py))
            SendMessageA(hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(px, py));
        for (int i = 0; i < 3; ++i) {
            fakes.clock->advance(1000);
            DispatchDue();
        }
        SendMessageA(hwnd(), WM_SYSCOMMAND, kCmdSavePosition, 0);
        for (const auto& box : fakes.boxes->calls)
            EXPECT_EQ(box.text.find("設定を保存できませんでした"), std::string::npos) << mode << ": " << box.text;
        DestroyWindow(hwnd());
        DrainMessages();
        delete win;
        win = nullptr;
        ini.Set("SizeMode", "1");
        ini.Set("PositionX", "0");
        ini.Set("PositionY", "0");
        ini.Set("Width", "640");
        ini.Set("Height", "400");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ExtremeValues, ::testing::ValuesIn([] {
        std::vector<ExtremeCase> cases;
        for (const char* key : {"PositionX", "PositionY", "Width", "Height", "SizeMode", "Timer", "ShutdownWait",
                                "Foreground", "Background", "ExecutionMode", "ExecutionFlag"})
            for (const char* value : {"2147483647", "-2147483648", "0x7fffffff", "0x80000000", "4294967295"})
                cases.push_back({key, value});
        return cases;
    }()),
    [](const auto& info) {
        std::string name = std::string(info.param.key) + "_" + info.param.value;
        for (char& ch : name)
            if (ch == '-') ch = 'm';
        return name;
    });
