// SPDX-License-Identifier: MIT
// Entry point, window class, start-up and the settings kept in the profile.
#include "app/qolbw95.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "dialogs/qolbwdlg.h"
#include "lcdisp/lcdispw.h"
#include "palette/appaldlg.h"
#include "sound/sndefect.h"

HINSTANCE Main::hInstance = nullptr;
HINSTANCE Main::hPrevInstance = nullptr;
int32_t Main::nCmdShow = SW_SHOWNORMAL;

char MainWindow::szClassName[25] = "Quolbrix for Windows";

const char kSection[] = "QuolbrixWindows";

const int32_t MaskRec[Masks] = {
    101, 102, 103, 104, 105, 106, 107,  // digit 0, the most significant
    201, 202, 203, 204, 205, 206, 207,  //
    301, 302, 303, 304, 305, 306, 307,  //
    401, 402, 403, 404, 405, 406, 407,  //
    501, 502, 503, 504, 505, 506, 507,  // digit 4
    1,   2,   5,   6,   7,   8,   9,  // lamps
};

const int32_t digit_pat[12] = {
    0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x27, 0x7F, 0x6F,
    0x77,  // A
    0x7C,  // b
};

const char* const ColorNames[NamedColours] = {
    "数字オレンジ", "数字オレンジ消灯時", "電源赤", "電源赤消灯時", "残り１分", "外周色１", "外周色２",
    "外周色３",     "外周色４",           "白枠",   "背景１",       "背景２",   "背景３",
};

const int32_t ColorTables[NamedColours] = {9, 1, 10, 2, -1, 5, 6, 13, 14, 15, 0, 3, 11};

namespace {

const char* const kSoundNames[4] = {"内部電源切替", "外部電源切替", "残り１分", "活動停止"};

struct MenuEntry {
    UINT command;
    const char* text;
};
const MenuEntry kMenu[5] = {
    {kCmdAbout, "Quolbrix について"},     {kCmdSetup, "動作設定"}, {kCmdSound, "効果音設定"}, {kCmdColour, "色設定"},
    {kCmdSavePosition, "現在の位置保存"},
};

int Saturated(int64_t v) { return static_cast<int>(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v); }

int32_t ProfileInt(const char* key, int defaultValue) {
    return static_cast<int32_t>(GetProfileIntA(kSection, key, defaultValue));
}

// Writes one number of a save; the first failure's error code stays in
// error.
void WriteProfileInt(const char* s1, const char* s2, int i, DWORD& error) {
    char text[100];
    snprintf(text, sizeof text, "%d", i);
    if (!WriteProfileStringA(s1, s2, text) && error == 0) error = GetLastError();
}

}  // namespace

ATOM RegisterMainWindowClass() {
    WNDCLASSA wc = {};
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_BYTEALIGNCLIENT | CS_BYTEALIGNWINDOW;
    wc.lpfnWndProc = WndProc;
    wc.cbClsExtra = 0;
    // Word 0 holds the object's address, so it must be pointer-sized.
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.hInstance = Main::hInstance;
    wc.hIcon = LoadIconA(Main::hInstance, "qolbw");
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = MainWindow::szClassName;
    return RegisterClassA(&wc);
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR /*lpszCmdLine*/, int nCmdShow) {
    Main::hInstance = hInstance;
    Main::hPrevInstance = hPrevInstance;
    Main::nCmdShow = nCmdShow;

    if (!Main::hPrevInstance && !RegisterMainWindowClass()) exit(0);

    MainWindow mainWindow;
    return Main::MessageLoop();
}

int Main::MessageLoop() {
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return static_cast<int>(msg.wParam);
}

LRESULT CALLBACK WndProc(HWND hWnd, UINT iMessage, WPARAM wParam, LPARAM lParam) {
    Window* window = reinterpret_cast<Window*>(GetWindowLongPtrA(hWnd, 0));
    if (window) return window->WndProc(iMessage, wParam, lParam);
    if (iMessage == WM_CREATE) {
        const CREATESTRUCTA* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        window = static_cast<Window*>(cs->lpCreateParams);
        SetWindowLongPtrA(hWnd, 0, reinterpret_cast<LONG_PTR>(window));
        if (window) return window->WndProc(iMessage, wParam, lParam);
    }
    return DefWindowProcA(hWnd, iMessage, wParam, lParam);
}

void CALLBACK TimerProc(HWND hwnd, UINT msg, UINT_PTR idTimer, DWORD dwTime) {
    Window* window = reinterpret_cast<Window*>(GetWindowLongPtrA(hwnd, 0));
    window->WndProc(msg, idTimer, static_cast<LPARAM>(dwTime));
}

MainWindow::MainWindow() {
    RECT frame = {0, 0, 640, 400};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);

    const int x = ProfileInt("PositionX", 0);
    const int y = ProfileInt("PositionY", 0);
    const int w = ProfileInt("Width", 640);
    const int h = ProfileInt("Height", 400);

    // The saved numbers are the user's to edit: the frame is added in 64
    // bits, and what cannot be an int is as large (or small) as one can be.
    hWnd = CreateWindowExA(0, szClassName, szClassName, WS_OVERLAPPEDWINDOW, x, y, Saturated(int64_t{w} - frame.left),
                           Saturated(int64_t{h} - frame.top), nullptr, nullptr, Main::hInstance, this);
    if (!hWnd) exit(0);

    aboutDialog = new AboutDialog(Main::hInstance, hWnd);
    setupDialog = new SetupDialog(Main::hInstance, hWnd);
    soundEffect = new SoundEffect(Main::hInstance, hWnd, kSection, kSoundNames, 4);

    for (int i = 0; i < Masks; ++i) {
        MaskRequest[i] = 0;
        MaskOnOff[i] = 0;
    }

    void* bits = nullptr;
    MaskChain = InitializeMask("qolbreal", dibinfo, bits);
    dibbits = static_cast<unsigned char*>(bits);
    if (!MaskChain) {
        MessageBoxA(hWnd, "起動に失敗しました", "Quolbrix", MB_OK);
        exit(0);
    }

    PaletteSet* defaults = new PaletteSet[NamedColours];
    const RGBQUAD* colours = dibinfo->bmiColors;
    for (int i = 0; i < NamedColours; ++i) {
        defaults[i].PaletteName = ColorNames[i];
        if (ColorTables[i] == -1) {
            defaults[i].r = 255;
            defaults[i].g = 102;
            defaults[i].b = 0;
        } else {
            const RGBQUAD& c = colours[ColorTables[i]];
            defaults[i].r = c.rgbRed;
            defaults[i].g = c.rgbGreen;
            defaults[i].b = c.rgbBlue;
        }
    }
    appPalette = new AppPalette(Main::hInstance, hWnd, kSection, defaults, NamedColours);

    SetDIBColors();
    ClearUpdateRange();
    SetExternal();

    SizeMode = ProfileInt("SizeMode", 1);
    AdjastSize();

    // Showing activates the window, which arms the timer: the periods and the
    // count mode must be the saved ones by then, and the first tick must find
    // no previous count that would play a transition or power off.
    ReadTimerSettings();
    LastCount = 0;
    // Drawn before the show, the picture is on the screen with the window's
    // first map (activating it draws it again, as it is).
    RedrawAll();
    Show(Main::nCmdShow);
    Update();

    Internal = 0;
    StartTime = 0;
    ActivateFlag = 1;

    ReadTimerSettings();
    SendEndSession = 0;
    NoticesOn = ProfileInt("Notifications", 1) != 0 ? 1 : 0;

    HMENU menu = GetSystemMenu(hWnd, FALSE);
    DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
    DeleteMenu(menu, SC_RESTORE, MF_BYCOMMAND);
    for (UINT pos = 0; pos < 5; ++pos)
        InsertMenuA(menu, pos, MF_BYPOSITION | MF_STRING, kMenu[pos].command, kMenu[pos].text);
    InsertMenuA(menu, 5, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    DrawMenuBar(hWnd);
}

void MainWindow::ReadTimerSettings() {
    InitialTime = ProfileInt("Timer", 300);
    ShutdownTime = ProfileInt("ShutdownWait", 5);
    TimerWaitForeground = ProfileInt("Foreground", 0);
    TimerWaitBackground = ProfileInt("Background", 100);
    ExecutionMode = ProfileInt("ExecutionMode", 0);
    ExecutionFlag = ProfileInt("ExecutionFlag", 0);
}

void MainWindow::Terminate() {
    CloseNotice();
    delete setupDialog;
    setupDialog = nullptr;
    delete aboutDialog;
    aboutDialog = nullptr;
    delete appPalette;
    appPalette = nullptr;
    delete soundEffect;
    soundEffect = nullptr;
    free(dibinfo);
    dibinfo = nullptr;
    free(dibbits);
    dibbits = nullptr;
    delete MaskChain;
    MaskChain = nullptr;
}

void MainWindow::WriteProfile() {
    DWORD error = 0;
    WriteProfileInt(kSection, "Timer", InitialTime, error);
    WriteProfileInt(kSection, "ShutdownWait", ShutdownTime, error);
    WriteProfileInt(kSection, "Foreground", TimerWaitForeground, error);
    WriteProfileInt(kSection, "Background", TimerWaitBackground, error);
    WriteProfileInt(kSection, "ExecutionMode", ExecutionMode, error);
    WriteProfileInt(kSection, "ExecutionFlag", ExecutionFlag, error);
    WriteProfileInt(kSection, "SizeMode", SizeMode, error);
    SaveFailed(error);
}

void MainWindow::SavePosition() {
    WINDOWPLACEMENT wp = {};
    wp.length = sizeof wp;
    GetWindowPlacement(hWnd, &wp);
    DWORD error = 0;
    WriteProfileInt(kSection, "PositionX", wp.rcNormalPosition.left, error);
    WriteProfileInt(kSection, "PositionY", wp.rcNormalPosition.top, error);

    RECT client;
    GetClientRect(hWnd, &client);
    WriteProfileInt(kSection, "Width", client.right - client.left + 1, error);
    WriteProfileInt(kSection, "Height", client.bottom - client.top + 1, error);
    WriteProfileInt(kSection, "SizeMode", SizeMode, error);
    SaveFailed(error);
}

void MainWindow::SaveFailed(DWORD error) {
    if (error == 0) return;
    const char* why;
    switch (error) {
        case ERROR_LOCK_VIOLATION:
            why =
                "ほかのプログラムが設定ファイル (WIN.INI) "
                "を書き換えています。しばらくしてからもう一度保存してください。";
            break;
        case ERROR_ACCESS_DENIED:
            why = "設定ファイル (WIN.INI) かそのフォルダーに書き込めません (読み取り専用です)。";
            break;
        case ERROR_DISK_FULL: why = "ディスクがいっぱいです。"; break;
        case ERROR_CANT_RESOLVE_FILENAME: why = "設定ファイル (WIN.INI) へのリンクをたどれません。"; break;
        default: why = nullptr; break;
    }
    char text[400];
    if (why)
        snprintf(text, sizeof text, "設定を保存できませんでした。\n%s", why);
    else
        snprintf(text, sizeof text, "設定を保存できませんでした。\n書き込みに失敗しました (エラー %lu)。",
                 static_cast<unsigned long>(error));
    MessageBoxA(hWnd, text, "Quolbrix", MB_OK | MB_ICONEXCLAMATION);
}
