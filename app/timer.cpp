// SPDX-License-Identifier: MIT
// The timer engine: what the panel counts and shows on each tick, the power
// state and its switches, and the countdown shown when the session ends.
#include <climits>
#include <ctime>

#include "app/qolbw95.h"
#include "lcdisp/lcdispw.h"
#include "sound/sndefect.h"

namespace {

// Asks the system to shut down; false when it refuses.
BOOL RequestShutdown() {
#ifdef _WIN32
    // NT-based Windows refuses the request unless the process has enabled
    // its shutdown privilege first.
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        TOKEN_PRIVILEGES tp{};
        tp.PrivilegeCount = 1;
        tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &tp.Privileges[0].Luid))
            AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr);
        CloseHandle(token);
    }
#endif
    return ExitWindowsEx(EWX_SHUTDOWN, 0);
}

// The face of the external-power state: every segment lit.
constexpr LONG kAllEights = 88888;
constexpr LONG kOneMinute = 6000;
constexpr DWORD kNoBatteryLife = 0xFFFFFFFFu;

}  // namespace

void MainWindow::SetDigit(int digit, int count) {
    const int32_t pattern = digit_pat[count];
    for (int s = 0; s < 7; ++s) MaskRequest[digit * 7 + s] = (pattern >> s) & 1;
}

void MainWindow::DispTime(LONG time) {
    for (int i = 0; i < 4; ++i) {
        SetDigit(4 - i, time % 10);
        time /= 10;
    }
    SetDigit(0, time % 12);
}

void MainWindow::SetTime(LONG timer) {
    // 64 bits for counts near the 32-bit limit; digit 0 shows the ten
    // thousands modulo 12, so reducing modulo 120000 changes nothing shown.
    const int64_t t = timer;
    const int64_t face = (t / 6000) * 10000 + ((t / 100) % 60) * 100 + t % 100;
    DispTime(static_cast<LONG>(face % 120000));
}

LONG MainWindow::CalculateTimer(int init) {
    if (init) {
        StartTime = static_cast<int32_t>(GetTickCount());
        return 0;
    }
    if (ExecutionMode == 0 || ExecutionMode == 1) {
        // The tick count wraps at 32 bits; the unsigned difference does too.
        const DWORD elapsed = (GetTickCount() - static_cast<DWORD>(StartTime)) / 10;
        // 64 bits: a length edited into the profile may not fit 100 times in 32.
        const int64_t r = static_cast<int64_t>(InitialTime) * 100 - elapsed;
        if (r < 0) return 0;
        return r > INT32_MAX ? INT32_MAX : static_cast<LONG>(r);
    }
    if (ExecutionMode == 2) {
        const time_t now = time(nullptr);
        const struct tm* t = localtime(&now);
        if (!t) return 0;
        return t->tm_hour * 6000 + t->tm_min * 100 + t->tm_sec;
    }
    return 0;
}

void MainWindow::Chatering() {
    for (int i = 0; i < 2; ++i) {
        MaskRequest[kLamp1] = 1;
        MaskRequest[kLamp2] = 0;
        ChangeMask();
        MaskRequest[kLamp1] = 0;
        MaskRequest[kLamp2] = 1;
        ChangeMask();
    }
}

void MainWindow::SetInternal() {
    Internal = 1;
    PowerOffCancelled = 0;
    CalculateTimer(1);
    Chatering();
    MaskRequest[kLamp1] = 1;
    MaskRequest[kLamp2] = 0;
    soundEffect->PlaySoundA(kEventInternal);
    ChangeMask();
}

void MainWindow::SetExternal() {
    Internal = 0;
    CloseNotice();
    MaskRequest[kLamp5] = 0;
    MaskRequest[kLamp7] = 1;
    MaskRequest[kLamp9] = 0;
    Chatering();
    MaskRequest[kLamp1] = 0;
    MaskRequest[kLamp2] = 1;
    StartTime = static_cast<int32_t>(GetTickCount());
    DispTime(kAllEights);
    soundEffect->PlaySoundA(kEventExternal);
    ChangePaletteEntry(0);
    ChangeMask();
}

void MainWindow::StartByClick(int x, int y) {
    if (ExecutionMode != 0 || !MaskChain) return;
    switch (SizeMode) {
        case 2:
        case 3:
            x *= SizeDivisor(SizeMode);
            y *= SizeDivisor(SizeMode);
            break;
        case 4: {
            RECT rc;
            GetClientRect(hWnd, &rc);
            const int width = rc.right - rc.left;
            const int height = rc.bottom - rc.top;
            if (width <= 0 || height <= 0) return;
            x = x * 640 / width;
            y = y * 400 / height;
            break;
        }
        default: break;
    }
    const int n = MaskByPosition(MaskChain, x, y);
    if (n == 1 && Internal == 0) {
        SetInternal();
    } else if (n == 2 && Internal != 0) {
        SetExternal();
    }
}

LONG MainWindow::PowerStatus() {
    SYSTEM_POWER_STATUS status = {};
    status.ACLineStatus = 255;
    status.BatteryLifeTime = kNoBatteryLife;
    GetSystemPowerStatus(&status);

    if (ExecutionFlag & 2) {
        if (status.ACLineStatus == 0) {
            MaskRequest[kLamp1] = 1;
            MaskRequest[kLamp2] = 0;
        } else {
            MaskRequest[kLamp1] = 0;
            MaskRequest[kLamp2] = 1;
        }
        if (status.BatteryLifeTime == kNoBatteryLife) {
            DispTime(kAllEights);
            ChangeMask();
            return -1;
        }
        Internal = 1;
        const uint64_t s = status.BatteryLifeTime;
        const uint64_t v = (s % 60) + (s / 60) * 100;  // no 32-bit wrap for long lives
        return v > 59999 ? 59999 : static_cast<LONG>(v);
    }

    if (status.ACLineStatus == 0 && Internal == 0) {
        SetInternal();
    } else if (status.ACLineStatus == 1 && Internal != 0) {
        SetExternal();
    }
    return CalculateTimer(0);
}

int MainWindow::TimerFunc() {
    LONG c;
    if (ExecutionMode == 1) {
        c = PowerStatus();
        if (c < 0) return 1;
    } else {
        c = CalculateTimer(0);
    }

    if (Internal == 0 && ExecutionMode != 2) {
        DispTime(kAllEights);
        ChangeMask();
        return 1;
    }

    if (ExecutionMode != 2) {
        if (c < kOneMinute) {
            if (LastCount >= kOneMinute) soundEffect->PlaySoundA(kEventOneMinute);
            if (MaskRequest[kLamp9] == 0) {
                ChangePaletteEntry(1);
                // Also for a countdown shorter than a minute, which lights
                // the lamp at once without the sound.
                if (c > 0) NoticeOneMinute(c);
            }
            MaskRequest[kLamp9] = 1;
        } else {
            if (MaskRequest[kLamp9] == 1) ChangePaletteEntry(0);
            MaskRequest[kLamp9] = 0;
            // A longer count set meanwhile, or a battery charged again: the
            // warning no longer holds.
            CloseNotice();
            if (BatteryLifeShown()) PowerOffCancelled = 0;
        }
        if (c == 0) {
            MaskRequest[kLamp6] = 0;
            MaskRequest[kLamp7] = 0;
            MaskRequest[kLamp8] = 0;
            MaskRequest[kLamp9] = 0;
            MaskRequest[kLamp5] = 1;
            if (LastCount > 0) soundEffect->PlaySoundA(kEventStopped);
        }
    }

    SetTime(c);
    ChangeMask();

    if (c == 0 && ExecutionMode != 2 && LastCount > 0) {
        CloseNotice();
        if ((ExecutionFlag & 1) && !PowerOffCancelled) {
            ExecutionFlag &= 0xFFFE;
            // The flag stays up until the end-session messages of our own
            // request have come (WM_ENDSESSION clears it): the layer sends
            // them inside the call, Windows only after the call has returned.
            SendEndSession = 1;
            if (!RequestShutdown()) {
                SendEndSession = 0;
                NoticeTimeUp(true);
            }
        } else {
            NoticeTimeUp(false);
        }
    }

    LastCount = c;
    return c == 0 ? 1 : 0;
}

void MainWindow::ShutdownCountdown(int mode) {
    if (ShutdownTime == 0) return;
    const int32_t keptTime = InitialTime;
    const int32_t keptMode = ExecutionMode;
    InitialTime = ShutdownTime;
    ExecutionMode = 0;
    InSessionEnd = 1;

    if (Internal != 0 || keptMode == 2) SetExternal();
    if (mode) ShowWindow(hWnd, SW_SHOW);
    ShowWindow(hWnd, SW_SHOWNORMAL);
    SetWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    RedrawAll();

    MaskRequest[kLamp5] = 0;
    MaskRequest[kLamp6] = 0;
    MaskRequest[kLamp7] = 0;
    MaskRequest[kLamp8] = 1;
    SetInternal();
    while (!TimerFunc()) {
    }

    InitialTime = keptTime;
    ExecutionMode = keptMode;
    InSessionEnd = 0;
}
