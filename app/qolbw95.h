// SPDX-License-Identifier: MIT
// The gadget's main window: start-up, settings, the timer engine, message
// handling and the drawing of the panel in its size modes.
#pragma once

#include <cstdint>

#include "platform/win32.h"

struct MaskInfo;
class AboutDialog;
class SetupDialog;
class AppPalette;
class SoundEffect;

// Number of panel elements the timer engine switches (request slots).
constexpr int Masks = 42;

// Element number of each request slot.
extern const int32_t MaskRec[Masks];
// Seven-segment patterns of 0 to 9, A and b; bit s lights segment s (a to g).
extern const int32_t digit_pat[12];
// The named colours: their names and the picture colour index showing each
// (-1: none).
constexpr int NamedColours = 13;
extern const char* const ColorNames[NamedColours];
extern const int32_t ColorTables[NamedColours];

// Request slots of the lamps.
enum LampSlot : int {
    kLamp1 = 35,  // internal power
    kLamp2 = 36,  // external power
    kLamp5 = 37,  // activity stopped
    kLamp6 = 38,
    kLamp7 = 39,
    kLamp8 = 40,  // session-end countdown
    kLamp9 = 41,  // one minute left
};

// Sound event numbers.
enum SoundEvent : int {
    kEventInternal = 0,
    kEventExternal = 1,
    kEventOneMinute = 2,
    kEventStopped = 3,
};

// System-menu commands added at start-up.
enum MenuCommand : UINT {
    kCmdAbout = 0xE000,
    kCmdSetup = 0xE001,
    kCmdSound = 0xE002,
    kCmdColour = 0xE003,
    kCmdSavePosition = 0xE004,
};

constexpr UINT_PTR kTimerId = 1;
// Posted by the notification service when an action of a notice is chosen:
// wParam the action's index, lParam the notice's id.
constexpr UINT kMsgNotice = WM_USER + 1;

// Size modes: 1 full size, 2 a third, 3 a fifth, 4 freely sized (down to the
// smallest fixed size). The fixed modes show the picture divided by this.
constexpr int SizeDivisor(int sizeMode) { return sizeMode == 2 ? 3 : sizeMode == 3 ? 5 : 1; }
constexpr int kSmallestSizeDivisor = SizeDivisor(3);
// Profile section of every setting.
extern const char kSection[];

class Main {
public:
    static HINSTANCE hInstance;
    static HINSTANCE hPrevInstance;
    static int32_t nCmdShow;
    // Runs the message loop until the quit message; returns its wParam.
    static int MessageLoop();
};

class Window {
public:
    HWND hWnd = nullptr;

    HWND GetHandle() { return hWnd; }
    int Show(int nCmdShow) { return ShowWindow(hWnd, nCmdShow); }
    void Update() { UpdateWindow(hWnd); }
    virtual LRESULT WndProc(UINT iMessage, WPARAM wParam, LPARAM lParam) = 0;

protected:
    ~Window() = default;
};

class MainWindow final : public Window {
public:
    static char szClassName[25];

    BITMAPINFO* dibinfo = nullptr;
    unsigned char* dibbits = nullptr;
    MaskInfo* MaskChain = nullptr;
    int32_t MaskOnOff[Masks] = {};
    int32_t MaskRequest[Masks] = {};
    int32_t StartTime = 0;
    int32_t InitialTime = 0;
    int32_t ShutdownTime = 0;
    int32_t Internal = 0;
    int32_t LastCount = 0;
    AboutDialog* aboutDialog = nullptr;
    SetupDialog* setupDialog = nullptr;
    int32_t TimerWaitForeground = 0;
    int32_t TimerWaitBackground = 0;
    int32_t ExecutionMode = 0;
    int32_t ExecutionFlag = 0;
    int32_t ActivateFlag = 0;
    int32_t SendEndSession = 0;
    int32_t SizeMode = 1;
    AppPalette* appPalette = nullptr;
    uint8_t Last1R = 0;
    uint8_t Last1G = 0;
    uint8_t Last1B = 0;
    SoundEffect* soundEffect = nullptr;
    int32_t MaxWidth = 0;
    int32_t MinWidth = 0;
    int32_t MaxHeight = 0;
    int32_t MinHeight = 0;
    // Notifications: on unless the profile says Notifications=0; the id of
    // the one-minute warning on the desktop (0: none); whether 中止 took the
    // power-off away from this countdown; whether the end-of-session
    // countdown runs (it needs no warning).
    int32_t NoticesOn = 1;
    uint32_t OneMinuteNotice = 0;
    int32_t PowerOffCancelled = 0;
    int32_t InSessionEnd = 0;

    MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
    void Terminate();

    // Settings
    void WriteProfile();
    void SavePosition();
    // Tells the user that a save failed and why (error: the system's code;
    // nothing for 0).
    void SaveFailed(DWORD error);

    // Messages
    LRESULT WndProc(UINT iMessage, WPARAM wParam, LPARAM lParam) override;
    // The period the timer is armed with now, in milliseconds.
    UINT TimerWait();
    void ArmTimer();

    // Display
    void Paint();
    void UpdateTimerImage();
    void RedrawAll();
    void ChangeMaskByClick(int x, int y, int onoff);
    int ChangePaletteEntry(int f);
    void ChangeMask();
    void AdjastSize();
    void SetDIBColors();

    // Timer engine
    void SetDigit(int digit, int count);
    void DispTime(LONG time);
    void SetTime(LONG timer);
    LONG CalculateTimer(int init);
    void StartByClick(int x, int y);
    int TimerFunc();
    void SetInternal();
    void SetExternal();
    void Chatering();
    void ShutdownCountdown(int mode);
    LONG PowerStatus();

    // Notifications
    bool BatteryLifeShown() const;
    void NoticeOneMinute(LONG count);
    void NoticeTimeUp(bool refused);
    void CloseNotice();
    void NoticeAction(WPARAM action, LPARAM id);

private:
    void ReadTimerSettings();
    void DrawPicture(HDC hdc, bool changedOnly, int sx, int sy, int ex, int ey);
};

// Registers the main window's class for Main::hInstance.
ATOM RegisterMainWindowClass();
LRESULT CALLBACK WndProc(HWND hWnd, UINT iMessage, WPARAM wParam, LPARAM lParam);
void CALLBACK TimerProc(HWND hwnd, UINT msg, UINT_PTR idTimer, DWORD dwTime);
